#include "audio/CaptureStream.h"

#include "audio/CaptureSink.h"
#include "platform/PostToOwner.h"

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

// Streams whose source has not been stopped yet: at most the current one, and any whose
// thread has not come round to closing it.
std::atomic<int> g_unclosedStreams{0};

// Runs as the application object goes: a stream thread still driving the sound library
// while exit() tears the process down crashes it, so with such a stream the process
// ends here. By then everything of ours has been torn down; the application had asked
// to quit, so it ends as a quit does.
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

    AudioCapture* capture = nullptr;
    QByteArray sourceName;
    int fragmentMs = 0;
    int bufferMs = 0;

    // The stream's thread only.
    std::unique_ptr<AudioCapture::Stream> source;
    std::unique_ptr<CaptureSink> sink;
    bool startReported = false;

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
        source.reset();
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
            self->source.reset();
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
    void reportStart(Outcome outcome)
    {
        if (startReported)
            return;
        startReported = true;
        // A source that did not come up must not stay open until the next start.
        if (outcome != Outcome::running)
            stopSource();
        withHandlers([&](Handlers& h) {
            if (h.started)
                h.started(outcome);
        });
    }

    // Stream's thread.
    void openedOnThread(const std::shared_ptr<Shared>& self, const AudioCapture::Format& captured)
    {
        std::weak_ptr<Shared> weak = self;
        PcmFormat pcm;
        switch (captured.sample) {
        case AudioCapture::Format::Sample::int16:
            pcm.sampleFormat = PcmFormat::SampleFormat::int16;
            break;
        case AudioCapture::Format::Sample::int32:
            pcm.sampleFormat = PcmFormat::SampleFormat::int32;
            break;
        case AudioCapture::Format::Sample::float32:
            pcm.sampleFormat = PcmFormat::SampleFormat::float32;
            break;
        }
        pcm.sampleRate = captured.sampleRate;
        pcm.channelCount = captured.channelCount;
        pcm.interleaved = true;
        sink = std::make_unique<CaptureSink>(pcm, std::max(1, captured.sampleRate * bufferMs / 1000),
                                             [weak](PcmBuffer buffer) {
                                                 if (const auto s = weak.lock()) {
                                                     s->withHandlers([&](Handlers& h) {
                                                         if (h.buffer)
                                                             h.buffer(std::move(buffer));
                                                     });
                                                 }
                                             });
        sink->open(QIODevice::WriteOnly);
    }

    // Stream's thread. The stream runs once audio comes: a suspended source accepts the
    // stream but sends nothing, and such a start is one that has not come up.
    void audioOnThread(const QByteArray& audio)
    {
        if (!sink)
            return;
        reportStart(Outcome::running);
        sink->write(audio);
    }

    // Stream's thread.
    void failedOnThread(AudioCapture::Failure failure, const QString& detail)
    {
        if (!startReported) {
            reportStart(failure == AudioCapture::Failure::openError ? Outcome::openError : Outcome::notRunning);
            return;
        }
        if (!source)
            return; // stopped by us meanwhile
        stopSource();
        withHandlers([&](Handlers& h) {
            if (h.stoppedWithError)
                h.stoppedWithError(detail);
        });
    }

    // Stream's thread.
    void startOnThread(const std::shared_ptr<Shared>& self)
    {
        std::weak_ptr<Shared> weak = self;
        // The capture's handlers run on the sound library's thread: they only post here.
        AudioCapture::Handlers handlers;
        handlers.opened = [weak, context = context](const AudioCapture::Format& captured, const QString&) {
            postToOwner(context, [weak, captured] {
                if (const auto s = weak.lock(); s && s->source)
                    s->openedOnThread(s, captured);
            });
        };
        handlers.audio = [weak, context = context](QByteArray audio) {
            postToOwner(context, [weak, audio = std::move(audio)] {
                if (const auto s = weak.lock(); s && s->source)
                    s->audioOnThread(audio);
            });
        };
        handlers.failed = [weak, context = context](AudioCapture::Failure failure, const QString& detail) {
            postToOwner(context, [weak, failure, detail] {
                if (const auto s = weak.lock())
                    s->failedOnThread(failure, detail);
            });
        };
        // At the file's rate: the server resamples (without gain), and the recording has no
        // resampler delay that a stop right after the start would cut off.
        source =
            capture->open(sourceName, int(PcmFormat::recordingTarget().sampleRate), fragmentMs, std::move(handlers));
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

CaptureStream::CaptureStream(AudioCapture& capture, QByteArray sourceName, int fragmentMs, int bufferMs,
                             Handlers handlers)
    : m_shared(std::make_shared<Shared>())
{
    static std::once_flag registered;
    std::call_once(registered, [] { qAddPostRoutine(leaveBeforeTheSoundLibraryShutdown); });
    ++g_unclosedStreams;
    m_shared->handlers = std::move(handlers);
    m_shared->capture = &capture;
    m_shared->sourceName = std::move(sourceName);
    m_shared->fragmentMs = fragmentMs;
    m_shared->bufferMs = bufferMs;
    m_shared->thread = new QThread;
    m_shared->thread->setObjectName(QStringLiteral("app.zerbkorvel.capture.stream"));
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
