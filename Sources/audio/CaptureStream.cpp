#include "audio/CaptureStream.h"

#include "audio/CaptureSink.h"
#include "platform/PostToOwner.h"

#include <QAudioSource>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Streams whose source has not been stopped yet: at most the current one, and any that
// the sound server still holds stuck in their start.
std::atomic<int> g_unclosedStreams{0};

// Runs as the application object goes, before Qt Multimedia takes the sound library
// down (it is registered after Qt Multimedia has connected, and these run in reverse):
// freeing the library's main loop under a start that still waits in it aborts the
// process, so with such a start the process ends here. By then everything of ours has
// been torn down; the application had asked to quit, so it ends as a quit does.
void leaveBeforeTheSoundLibraryShutdown()
{
    if (g_unclosedStreams.load() > 0) {
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
}

} // namespace

struct CaptureStream::Shared {
    // Guards the handlers; held while one runs, so that once severed none is running.
    std::mutex handlersMutex;
    Handlers handlers;

    QThread* thread = nullptr;
    QObject* context = nullptr; // lives on `thread`

    QAudioDevice device;
    QAudioFormat format;
    int bufferBytes = 0;
    int framesPerBuffer = 0;

    // The stream's thread only.
    std::unique_ptr<QAudioSource> source;
    std::unique_ptr<CaptureSink> sink;

    std::mutex closedMutex;
    std::condition_variable closedChanged;
    bool closed = false;

    template <typename F> void withHandlers(F&& f)
    {
        std::lock_guard lock(handlersMutex);
        f(handlers);
    }

    void sever()
    {
        std::lock_guard lock(handlersMutex);
        handlers = {};
    }

    void stopSource()
    {
        if (source) {
            source->disconnect();
            source->stop();
            source.reset();
        }
        // A partial buffer still in the sink went on with a drain; without one the
        // recording was cut off or dropped, so it goes nowhere.
        sink.reset();
    }

    // Stream's thread.
    void drainOnThread(const std::shared_ptr<Shared>& self, CaptureSink::Clock::time_point stop, int boundMs)
    {
        auto finished = std::make_shared<bool>(false);
        const auto finish = [self, finished] {
            if (*finished)
                return;
            *finished = true;
            if (self->source) {
                self->source->disconnect();
                self->source->stop();
                self->source.reset();
            }
            if (self->sink)
                self->sink->flush();
            self->withHandlers([](Handlers& h) {
                if (h.drained)
                    h.drained();
            });
        };
        if (!source || !sink) {
            finish();
            return;
        }
        // Not from inside the source's own write.
        sink->endAt(stop, [context = context, finish] { postToOwner(context, finish); });
        QTimer::singleShot(std::max(boundMs, 0), context, finish);
    }

    // Stream's thread.
    void startOnThread(const std::shared_ptr<Shared>& self)
    {
        std::weak_ptr<Shared> weak = self;
        sink = std::make_unique<CaptureSink>(PcmFormat::fromAudioFormat(format), framesPerBuffer,
                                             [weak](PcmBuffer buffer) {
                                                 if (const auto s = weak.lock()) {
                                                     s->withHandlers([&](Handlers& h) {
                                                         if (h.buffer)
                                                             h.buffer(std::move(buffer));
                                                     });
                                                 }
                                             });
        sink->open(QIODevice::WriteOnly);
        source = std::make_unique<QAudioSource>(device, format);
        source->setBufferSize(bufferBytes);
        QObject::connect(source.get(), &QAudioSource::stateChanged, context, [weak](QAudio::State state) {
            const auto s = weak.lock();
            if (!s || !s->source || state != QAudio::StoppedState || s->source->error() == QAudio::NoError)
                return;
            const QAudio::Error error = s->source->error();
            s->withHandlers([&](Handlers& h) {
                if (h.stoppedWithError)
                    h.stoppedWithError(error);
            });
        });

        // Blocks for as long as the sound server keeps the source from running.
        source->start(sink.get());

        Outcome outcome = Outcome::running;
        if (source->error() == QAudio::OpenError)
            outcome = Outcome::openError;
        else if (source->state() == QAudio::StoppedState || source->error() != QAudio::NoError)
            outcome = Outcome::notRunning;
        // A source that did not come up must not stay open until the next start.
        if (outcome != Outcome::running)
            stopSource();
        withHandlers([&](Handlers& h) {
            if (h.started)
                h.started(outcome);
        });
    }

    void closeOnThread()
    {
        stopSource();
        --g_unclosedStreams;
        context->deleteLater();
        thread->quit();
        {
            std::lock_guard lock(closedMutex);
            closed = true;
        }
        closedChanged.notify_all();
    }
};

CaptureStream::CaptureStream(const QAudioDevice& device, const QAudioFormat& format, int bufferBytes,
                             int framesPerBuffer, Handlers handlers)
    : m_shared(std::make_shared<Shared>())
{
    static std::once_flag registered;
    std::call_once(registered, [] { qAddPostRoutine(leaveBeforeTheSoundLibraryShutdown); });
    ++g_unclosedStreams;
    m_shared->handlers = std::move(handlers);
    m_shared->device = device;
    m_shared->format = format;
    m_shared->bufferBytes = bufferBytes;
    m_shared->framesPerBuffer = framesPerBuffer;
    m_shared->thread = new QThread;
    m_shared->thread->setObjectName(QStringLiteral("app.zerbkorvel.macos.capture.stream"));
    m_shared->context = new QObject;
    m_shared->context->moveToThread(m_shared->thread);
    // The thread object frees itself once its thread has ended; nobody waits for that.
    QObject::connect(m_shared->thread, &QThread::finished, m_shared->thread, &QObject::deleteLater);
    m_shared->thread->start();
}

CaptureStream::~CaptureStream()
{
    m_shared->sever();
    // The work holds the shared state; it runs after a start that may still be stuck.
    postToOwner(m_shared->context, [shared = m_shared] { shared->closeOnThread(); });
}

void CaptureStream::start()
{
    postToOwner(m_shared->context, [shared = m_shared] { shared->startOnThread(shared); });
}

void CaptureStream::drain(std::chrono::steady_clock::time_point stop, int boundMs)
{
    postToOwner(m_shared->context,
                [shared = m_shared, stop, boundMs] { shared->drainOnThread(shared, stop, boundMs); });
}

bool CaptureStream::waitUntilClosed(std::unique_ptr<CaptureStream> stream, int timeoutMs)
{
    if (!stream)
        return true;
    const std::shared_ptr<Shared> shared = stream->m_shared;
    stream.reset();
    std::unique_lock lock(shared->closedMutex);
    return shared->closedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return shared->closed; });
}
