#include "audio/AudioRecorder.h"

#include "audio/CaptureDeviceChoice.h"
#include "audio/CaptureSink.h"
#include "audio/CaptureStream.h"
#include "audio/RecordingWriter.h"
#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "platform/PostToOwner.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString milliseconds(double ms)
{
    return QString::number(ms, 'f', 3);
}

// Every live recorder holds a shared lock on a file of the private folder. One that gets
// the lock exclusively is the only recorder there, in any process: the WAV files in the
// folder are then left over from a process that ended during a recording, and go.
int lockFolderAndRemoveLeftovers(const QString& folder)
{
    const QByteArray lockPath = QFile::encodeName(folder + QStringLiteral("/.recorder.lock"));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        QDir dir(folder);
        const QStringList leftovers =
            dir.entryList({QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QString& name : leftovers)
            dir.remove(name);
        if (!leftovers.isEmpty())
            qCInfo(lcRecording, "removed %d recordings left over from an earlier run", int(leftovers.size()));
    }
    // Waits only while another recorder clears the folder.
    ::flock(fd, LOCK_SH);
    return fd;
}

} // namespace

AudioRecorder::AudioRecorder(AudioCapture* capture, QObject* parent) : QObject(parent), m_capture(capture)
{
    if (const std::optional<QString> folder = AppPaths::ensurePrivateTemporaryFolder())
        m_folderLock = lockFolderAndRemoveLeftovers(*folder);

    m_sessionThread.setObjectName(QStringLiteral("app.zerbkorvel.capture.session"));
    m_sampleThread.setObjectName(QStringLiteral("app.zerbkorvel.capture.samples"));
    m_sessionContext = new QObject;
    m_sampleContext = new QObject;
    m_watchdogTimer = new QTimer(m_sessionContext);
    m_watchdogTimer->setSingleShot(true);
    m_watchdogTimer->setTimerType(Qt::PreciseTimer);
    m_startTimer = new QTimer(m_sessionContext);
    m_startTimer->setSingleShot(true);
    m_startTimer->setTimerType(Qt::PreciseTimer);
    m_devicePresenceTimer = new QTimer(m_sessionContext);
    m_devicePresenceTimer->setInterval(devicePresenceCheckMs);
    connect(m_watchdogTimer, &QTimer::timeout, m_sessionContext, [this] { watchdogFiredOnSession(); });
    connect(m_startTimer, &QTimer::timeout, m_sessionContext, [this] { startTimedOutOnSession(); });
    connect(m_devicePresenceTimer, &QTimer::timeout, m_sessionContext, [this] { checkDevicePresenceOnSession(); });
    m_sessionContext->moveToThread(&m_sessionThread);
    m_sampleContext->moveToThread(&m_sampleThread);
    m_sessionThread.start();
    m_sampleThread.start();

    // A record stream still running while the application quits can take the process
    // down in the middle of the sound library's shutdown.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { closeForQuit(); });
}

std::optional<QString> AudioRecorder::closeForQuit()
{
    std::unique_ptr<CaptureStream> stream;
    std::optional<QString> kept;
    runOnSession([this, &stream, &kept] {
        stream = takeDownForQuitOnSession(true);
        if (!m_quitKeptFile.isEmpty())
            kept = m_quitKeptFile;
    });
    if (!CaptureStream::waitUntilClosed(std::move(stream), quitCloseTimeoutMs))
        qCWarning(lcRecording, "the sound server did not let go of the microphone — quitting anyway");
    return kept;
}

AudioRecorder::~AudioRecorder()
{
    std::unique_ptr<CaptureStream> stream;
    runOnSession([this, &stream] {
        stream = takeDownForQuitOnSession(false);
        // What a quit kept and nobody took has nobody left to take it either.
        if (!m_quitKeptFile.isEmpty())
            QFile::remove(std::exchange(m_quitKeptFile, QString()));
    });
    CaptureStream::waitUntilClosed(std::move(stream), quitCloseTimeoutMs);
    // Neither thread waits on anything unbounded: the session thread never waits on the
    // stream's, the sample thread on nobody.
    m_sessionThread.quit();
    m_sampleThread.quit();
    m_sessionThread.wait();
    m_sampleThread.wait();
    delete m_sessionContext;
    delete m_sampleContext;
    if (m_folderLock >= 0)
        ::close(m_folderLock);
}

// ----- Public operations

void AudioRecorder::prepareForStart()
{
    CaptureDeviceChoice::prepare();
}

std::optional<AudioRecorderError> AudioRecorder::startRecording(const QString& deviceUID)
{
    const qint64 t0 = nowNs();
    m_startTimeNs = t0;
    m_bufferCount = 0;
    resetNormalizer();
    qCInfo(lcRecording) << "startRecording() entered";
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        prepareForStart();
    const quint64 callbackEpoch = m_callbackEpoch.load();

    // The folder lives in the session's runtime folder, which others may clean; made
    // again, it must be ours and private, or nothing is written.
    const std::optional<QString> folder = AppPaths::ensurePrivateTemporaryFolder();
    if (!folder)
        return AudioRecorderError::failedToBeginFileRecording(QStringLiteral("Missing temporary output URL."));
    const QString outputPath = *folder + QLatin1Char('/') +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");

    auto promise = std::make_shared<std::promise<std::optional<AudioRecorderError>>>();
    std::future<std::optional<AudioRecorderError>> answer = promise->get_future();
    postToOwner(m_sessionContext, [this, deviceUID, outputPath, promise, callbackEpoch, t0] {
        beginStartOnSession(deviceUID, outputPath, promise, callbackEpoch, t0);
    });
    // The session thread answers within the watchdog's time: it never waits on the stream.
    std::optional<AudioRecorderError> failure;
    try {
        failure = answer.get();
    } catch (const std::future_error&) {
        // The recorder went away before the start was looked at.
        failure =
            AudioRecorderError::failedToStartCaptureSession(QStringLiteral("Session failed to enter running state."));
    }
    if (failure)
        return failure;
    qCInfo(lcRecording).noquote()
        << QStringLiteral("startRecording() complete: %1ms total").arg(milliseconds((nowNs() - t0) / 1e6));
    return std::nullopt;
}

void AudioRecorder::stopRecording(std::function<void(const std::optional<QString>& filePath)> completion)
{
    qCInfo(lcRecording).noquote() << QStringLiteral("stopRecording() called: %1ms after start, %2 buffers received")
                                         .arg(milliseconds(millisecondsSinceStart()))
                                         .arg(m_bufferCount.load());
    // The moment of the stop, as the user let go: what was said up to it is kept.
    const CaptureSink::Clock::time_point stopAt = CaptureSink::Clock::now();
    // A stop before the first buffer came keeps nothing: the stream has not delivered yet,
    // and what it would bring later is not a recording anyone waited for.
    const bool anyAudioYet = m_bufferCount.load() > 0;
    postToOwner(m_sessionContext, [this, stopAt, anyAudioYet, completion = std::move(completion)] {
        completePendingStopOnSession();
        cancelWatchdogOnSession();
        endPendingStartOnSession(
            AudioRecorderError::failedToStartCaptureSession(QStringLiteral("Session failed to enter running state.")));
        const quint64 token = ++m_stopToken;
        m_pendingStop = PendingStop{token, m_generation.load(), completion, stopAt};
        if (!m_stream || !m_capturing || !anyAudioYet) {
            completePendingStopOnSession();
            return;
        }
        // The sound server still holds the last part of what was captured: it comes
        // within a capture buffer or two, and the file is finished after it.
        m_devicePresenceTimer->stop();
        m_stream->drain(stopAt, drainBoundMs);
        QTimer::singleShot(drainBoundMs + drainGraceMs, m_sessionContext, [this, token] {
            // A stream whose thread is stuck never reports back.
            if (m_pendingStop && m_pendingStop->token == token)
                completePendingStopOnSession();
        });
    });
}

void AudioRecorder::completePendingStopOnSession()
{
    if (!m_pendingStop)
        return;
    const std::function<void(const std::optional<QString>&)> completion = std::move(m_pendingStop->completion);
    qCInfo(lcRecording).noquote() << QStringLiteral("recording ends %1ms after the stop")
                                         .arg(milliseconds(
                                             std::chrono::duration<double, std::milli>(
                                                 std::chrono::steady_clock::now() - m_pendingStop->stoppedAt)
                                                 .count()));
    m_pendingStop.reset();
    teardownStreamOnSession();
    std::optional<QString> kept = finishAudioFileOnSession(FileEnd::keepIfClean);
    // A failure that came just before the stop, and that its owner has not
    // heard of, kept the audio: the stop hands it on, so it is used or deleted.
    if (!kept)
        kept = takeFailureKeptFileOnSession();
    m_capturing = false;
    resetNormalizer();
    postToOwner(this, [this, completion, kept] {
        setRecordingOnMain(false);
        setAudioLevelOnMain(0);
        if (completion)
            completion(kept);
    });
}

void AudioRecorder::cancelRecording()
{
    postToOwner(m_sessionContext, [this] {
        // A stop still draining ends first: its recording is its owner's already.
        completePendingStopOnSession();
        cancelWatchdogOnSession();
        endPendingStartOnSession(
            AudioRecorderError::failedToStartCaptureSession(QStringLiteral("Session failed to enter running state.")));
        teardownStreamOnSession();
        finishAudioFileOnSession(FileEnd::discard);
        if (const std::optional<QString> failed = takeFailureKeptFileOnSession()) {
            QFile::remove(*failed);
            std::lock_guard lock(m_keptFileMutex);
            if (m_keptFile == *failed)
                m_keptFile.clear();
        }
        m_capturing = false;
        resetNormalizer();
        postToOwner(this, [this] {
            setRecordingOnMain(false);
            setAudioLevelOnMain(0);
        });
    });
}

void AudioRecorder::cleanup()
{
    // The session thread never waits on the sound server, so this wait is short.
    runOnSession([this] {
        QString path;
        {
            std::lock_guard lock(m_keptFileMutex);
            path = std::exchange(m_keptFile, QString());
        }
        if (path == m_failureKeptFile)
            takeFailureKeptFileOnSession();
        if (path == m_quitKeptFile)
            m_quitKeptFile.clear();
        if (!path.isEmpty())
            QFile::remove(path);
    });
}

QString AudioRecorder::recordedFilePath() const
{
    std::lock_guard lock(m_keptFileMutex);
    return m_keptFile;
}

void AudioRecorder::setOverflowFolder(const QString& folder)
{
    std::lock_guard lock(m_keptFileMutex);
    m_overflowFolder = folder;
}

void AudioRecorder::setOnRecordingReady(std::function<void()> callback)
{
    m_onRecordingReady = std::move(callback);
}

void AudioRecorder::setOnRecordingFailure(std::function<void(const AudioRecorderError&)> callback)
{
    m_onRecordingFailure = std::move(callback);
    ++m_callbackEpoch;
}

void AudioRecorder::setOnPCM16Samples(std::function<void(const QByteArray&)> callback)
{
    auto shared =
        callback ? std::make_shared<const std::function<void(const QByteArray&)>>(std::move(callback)) : nullptr;
    std::lock_guard lock(m_pcm16Mutex);
    m_onPCM16Samples = std::move(shared);
}

// ----- Session thread

void AudioRecorder::runOnSession(const std::function<void()>& work)
{
    if (QThread::currentThread() == &m_sessionThread)
        work();
    else
        QMetaObject::invokeMethod(m_sessionContext, work, Qt::BlockingQueuedConnection);
}

void AudioRecorder::runOnSample(const std::function<void()>& work)
{
    if (QThread::currentThread() == &m_sampleThread)
        work();
    else
        QMetaObject::invokeMethod(m_sampleContext, work, Qt::BlockingQueuedConnection);
}

void AudioRecorder::beginStartOnSession(const QString& deviceUID, const QString& outputPath,
                                        const StartPromise& promise, quint64 callbackEpoch, qint64 askedAtNs)
{
    completePendingStopOnSession();
    m_failureReported = false;
    m_diskRefused = false;
    m_diskFull = false;
    m_failureKeptFile.clear();
    m_failureClaim.reset();
    cancelWatchdogOnSession();
    // A start still waiting is replaced by this one.
    endPendingStartOnSession(
        AudioRecorderError::failedToStartCaptureSession(QStringLiteral("Session failed to enter running state.")));
    teardownStreamOnSession();
    m_capturing = false;

    const std::optional<QAudioDevice> device =
        CaptureDeviceChoice::preferredCaptureDevice(deviceUID, QStringLiteral("initial start"));
    if (!device || !m_capture) {
        promise->set_value(AudioRecorderError::missingInputDevice());
        return;
    }

    // Buffers still queued from an earlier recording carry its number and are dropped.
    const quint64 generation = m_generation.load() + 1;
    m_generation = generation;
    m_recordingCallbackEpoch = callbackEpoch;

    runOnSample([this, &outputPath] {
        if (m_writer) {
            // A recording replaced without a stop: its half-written file is of no use.
            m_writer->finish(false);
            if (m_writer->hasFile())
                QFile::remove(m_writer->filePath());
        }
        m_writer = std::make_unique<RecordingWriter>(outputPath);
        m_sideFeed.reset();
        m_readyFired = false;
    });

    m_deviceId = device->id();
    m_stream = makeStreamOnSession(generation);
    qCInfo(lcRecording).noquote() << QStringLiteral("configured capture session with device %1 [uid=%2]")
                                         .arg(device->description(), CaptureDeviceChoice::uidOf(*device));

    m_pendingStart =
        PendingStart{generation, promise, outputPath, device->description(), CaptureDeviceChoice::uidOf(*device)};
    m_streamReopened = false;
    // The watchdog's time counts from the moment the start was asked for.
    const qint64 waitedMs = (nowNs() - askedAtNs) / 1000000;
    m_startTimer->start(int(std::max<qint64>(0, watchdogTimeoutMs - waitedMs)));
    m_stream->start();
}

std::unique_ptr<CaptureStream> AudioRecorder::makeStreamOnSession(quint64 generation)
{
    CaptureStream::Handlers handlers;
    handlers.buffer = [this, generation](PcmBuffer buffer) {
        postToOwner(m_sampleContext,
                    [this, generation, buffer = std::move(buffer)] { handleBuffer(buffer, generation); });
    };
    handlers.started = [this, generation](CaptureStream::Outcome outcome) {
        postToOwner(m_sessionContext,
                    [this, generation, outcome] { streamStartedOnSession(generation, int(outcome)); });
    };
    handlers.stoppedWithError = [this, generation](const QString& detail) {
        reportRecordingFailure(AudioRecorderError::failedToStartCaptureSession(detail), generation);
    };
    handlers.drained = [this, generation] {
        // After the last buffers, which were queued to the sample thread before this.
        postToOwner(m_sessionContext, [this, generation] {
            if (m_pendingStop && m_pendingStop->generation == generation)
                completePendingStopOnSession();
        });
    };
    return std::make_unique<CaptureStream>(*m_capture, m_deviceId, captureBufferMs, sampleBufferMs,
                                           std::move(handlers));
}

void AudioRecorder::reopenStreamOnSession()
{
    m_streamReopened = true;
    // The stalled stream is let go like an abandoned start: its thread ends by itself.
    m_stream = makeStreamOnSession(m_generation.load());
    m_stream->start();
}

void AudioRecorder::streamStartedOnSession(quint64 generation, int outcome)
{
    if (!m_pendingStart || m_pendingStart->generation != generation) {
        // A stream reopened under a running recording that does not come up ends it.
        if (m_capturing && generation == m_generation.load() &&
            CaptureStream::Outcome(outcome) != CaptureStream::Outcome::running)
            reportRecordingFailure(AudioRecorderError::failedToStartCaptureSession(
                                       QStringLiteral("Session failed to enter running state.")),
                                   generation);
        return; // abandoned, replaced or ended meanwhile
    }
    m_startTimer->stop();
    const PendingStart start = std::move(*m_pendingStart);
    m_pendingStart.reset();

    std::optional<AudioRecorderError> failure;
    switch (CaptureStream::Outcome(outcome)) {
    case CaptureStream::Outcome::running:
        break;
    case CaptureStream::Outcome::openError:
        failure = AudioRecorderError::failedToCreateCaptureInput(
            QStringLiteral("The sound server could not open the microphone."));
        break;
    case CaptureStream::Outcome::notRunning:
        failure =
            AudioRecorderError::failedToStartCaptureSession(QStringLiteral("Session failed to enter running state."));
        break;
    }
    if (failure) {
        teardownStreamOnSession();
        finishAudioFileOnSession(FileEnd::discard);
        start.promise->set_value(failure);
        return;
    }

    qCInfo(lcRecording).noquote() << QStringLiteral("capture session running with device %1 [uid=%2]")
                                         .arg(start.deviceDescription, start.deviceUID);
    m_recordingFile = start.outputPath;
    m_capturing = true;
    startBufferWatchdogOnSession();
    m_devicePresenceTimer->start();
    // Queued from here, so that a stop or failure that follows is seen after it.
    postToOwner(this, [this] {
        setRecordingOnMain(true);
        setAudioLevelOnMain(0);
    });
    start.promise->set_value(std::nullopt);
}

void AudioRecorder::startTimedOutOnSession()
{
    if (!m_pendingStart)
        return;
    if (!m_streamReopened) {
        // A stream can stall in the sound server while a fresh one starts at once: one
        // more try before the words are lost.
        qCWarning(lcRecording).noquote()
            << QStringLiteral("capture session did not start within %1s — reopening the capture stream")
                   .arg(QString::number(watchdogTimeoutMs / 1000.0, 'f', 1));
        reopenStreamOnSession();
        m_startTimer->start(watchdogTimeoutMs);
        return;
    }
    qCWarning(lcRecording).noquote() << QStringLiteral("capture session did not start within %1s — giving up")
                                            .arg(QString::number(watchdogTimeoutMs / 1000.0, 'f', 1));
    // The stuck stream is let go; its thread ends by itself once the sound server lets go.
    endPendingStartOnSession(AudioRecorderError::noAudioBuffersReceived());
}

bool AudioRecorder::endPendingStartOnSession(const AudioRecorderError& error)
{
    if (!m_pendingStart)
        return false;
    m_startTimer->stop();
    const StartPromise promise = m_pendingStart->promise;
    m_pendingStart.reset();
    teardownStreamOnSession();
    finishAudioFileOnSession(FileEnd::discard);
    promise->set_value(error);
    return true;
}

std::optional<QString> AudioRecorder::takeFailureKeptFileOnSession()
{
    if (!m_failureClaim || m_failureKeptFile.isEmpty())
        return std::nullopt;
    FailureClaim expected = FailureClaim::unclaimed;
    const bool took = m_failureClaim->compare_exchange_strong(expected, FailureClaim::taken);
    m_failureClaim.reset();
    const QString path = std::exchange(m_failureKeptFile, QString());
    if (!took)
        return std::nullopt;
    return path;
}

std::unique_ptr<CaptureStream> AudioRecorder::takeDownForQuitOnSession(bool keepRecording)
{
    // A stop still draining will never reach its owner: its recording is kept as the
    // one under way is.
    m_pendingStop.reset();
    cancelWatchdogOnSession();
    endPendingStartOnSession(
        AudioRecorderError::failedToStartCaptureSession(QStringLiteral("Session failed to enter running state.")));
    m_devicePresenceTimer->stop();
    m_deviceId.clear();
    std::unique_ptr<CaptureStream> stream = std::move(m_stream);
    m_capturing = false;
    if (!keepRecording) {
        // The recording under way has nobody left to take it.
        finishAudioFileOnSession(FileEnd::discard);
        return stream;
    }
    // What the user said before the quit stays, for its owner to keep as a failed run.
    std::optional<QString> kept = finishAudioFileOnSession(FileEnd::keepWhatWasRecorded);
    if (!kept)
        kept = takeFailureKeptFileOnSession();
    if (kept)
        m_quitKeptFile = *kept;
    return stream;
}

void AudioRecorder::teardownStreamOnSession()
{
    m_devicePresenceTimer->stop();
    // Severs the stream at once; its thread stops the source as soon as it is free.
    m_stream.reset();
    m_deviceId.clear();
}

std::optional<QString> AudioRecorder::finishAudioFileOnSession(FileEnd end)
{
    std::optional<QString> kept;
    // On the sample thread, after the buffers already queued there, so that no buffer is
    // being written meanwhile.
    runOnSample([this, end, &kept] {
        if (!m_writer)
            return;
        bool keep = false;
        if (m_writer->recordedFrameCount() > 0) {
            if (end == FileEnd::keepIfClean)
                keep = !m_writer->storedError();
            else if (end == FileEnd::keepWhatWasRecorded)
                keep = !m_writer->fileWriteFailed();
        }
        m_writer->finish(keep);
        if (keep && m_writer->heldInMemory())
            kept = writeHeldRecording();
        else if (keep)
            kept = m_writer->filePath();
        else if (m_writer->hasFile())
            QFile::remove(m_writer->filePath());
        m_writer.reset();
    });
    m_recordingFile.clear();
    if (kept)
        setKeptFile(*kept);
    return kept;
}

std::optional<QString> AudioRecorder::writeHeldRecording()
{
    QStringList folders;
    if (const std::optional<QString> own = AppPaths::ensurePrivateTemporaryFolder())
        folders.append(*own);
    {
        std::lock_guard lock(m_keptFileMutex);
        if (!m_overflowFolder.isEmpty())
            folders.append(m_overflowFolder);
    }
    for (const QString& folder : folders) {
        const QString path = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                             QStringLiteral(".wav");
        const Status written = m_writer->writeHeldAudio(path);
        if (written) {
            qCInfo(lcRecording).noquote() << QStringLiteral("the recording held in memory is written to %1").arg(path);
            return path;
        }
        qCWarning(lcRecording).noquote()
            << QStringLiteral("the recording held in memory could not be written: %1").arg(written.error());
    }
    qCCritical(lcRecording, "no folder takes the recording held in memory — it is lost");
    return std::nullopt;
}

void AudioRecorder::startBufferWatchdogOnSession()
{
    m_watchdogBaseline = m_bufferCount.load();
    m_watchdogTimer->start(watchdogTimeoutMs);
}

void AudioRecorder::cancelWatchdogOnSession()
{
    m_watchdogTimer->stop();
    m_healthyChecks = 0;
}

void AudioRecorder::watchdogFiredOnSession()
{
    if (!m_capturing)
        return;
    const int count = m_bufferCount.load();
    const QString seconds = QString::number(watchdogTimeoutMs / 1000.0, 'f', 1);
    if (count == m_watchdogBaseline && !m_streamReopened) {
        qCWarning(lcRecording).noquote()
            << QStringLiteral("watchdog: no new buffers after %1s — reopening the capture stream").arg(seconds);
        reopenStreamOnSession();
        startBufferWatchdogOnSession();
        return;
    }
    if (count == m_watchdogBaseline) {
        qCWarning(lcRecording).noquote()
            << QStringLiteral("watchdog: no new buffers after %1s — giving up").arg(seconds);
        reportRecordingFailure(AudioRecorderError::noAudioBuffersReceived(), m_generation.load());
        return;
    }
    const QString line =
        QStringLiteral("watchdog: %1 new buffers after %2s — healthy").arg(count - m_watchdogBaseline).arg(seconds);
    if (m_healthyChecks++ == 0)
        qCInfo(lcRecording).noquote() << line;
    else
        qCDebug(lcRecording).noquote() << line;
    // Keeps watching: a microphone that stops delivering later would otherwise lose the
    // rest of the dictation without a word.
    startBufferWatchdogOnSession();
}

void AudioRecorder::checkDevicePresenceOnSession()
{
    if (!m_capturing || m_deviceId.isEmpty())
        return;
    for (const QAudioDevice& device : CaptureDeviceChoice::captureDevices()) {
        if (device.id() == m_deviceId)
            return;
    }
    // The sound server moves the stream of a vanished source to another one (often the
    // monitor of an output); that is not the microphone the user chose.
    reportRecordingFailure(
        AudioRecorderError::failedToStartCaptureSession(QStringLiteral("The microphone was disconnected.")),
        m_generation.load());
}

void AudioRecorder::reportRecordingFailure(const AudioRecorderError& error, quint64 generation)
{
    postToOwner(m_sessionContext, [this, error, generation] {
        // A failure of a recording that has ended already never touches a newer one.
        if (generation != m_generation.load() || !m_capturing || m_failureReported)
            return;
        m_failureReported = true;
        cancelWatchdogOnSession();
        m_capturing = false;
        const std::optional<QString> kept = finishAudioFileOnSession(FileEnd::keepWhatWasRecorded);
        teardownStreamOnSession();
        resetNormalizer();
        auto claim = std::make_shared<std::atomic<FailureClaim>>(FailureClaim::unclaimed);
        m_failureClaim = claim;
        m_failureKeptFile = kept.value_or(QString());
        const quint64 callbackEpoch = m_recordingCallbackEpoch;
        postToOwner(this, [this, error, generation, callbackEpoch, claim] {
            setRecordingOnMain(false);
            setAudioLevelOnMain(0);
            // Not for a callback set for a newer recording since, nor after a stop
            // has taken the audio.
            if (!m_onRecordingFailure || generation != m_generation.load() || callbackEpoch != m_callbackEpoch.load())
                return;
            FailureClaim expected = FailureClaim::unclaimed;
            if (!claim->compare_exchange_strong(expected, FailureClaim::failureCallback))
                return;
            m_onRecordingFailure(error);
        });
    });
}

void AudioRecorder::resetNormalizer()
{
    std::lock_guard lock(m_normalizerMutex);
    m_normalizer.reset();
}

// ----- Sample thread

void AudioRecorder::handleBuffer(const PcmBuffer& buffer, quint64 generation)
{
    if (!m_capturing.load() || generation != m_generation.load() || !m_writer)
        return;

    const bool inMemoryBefore = m_writer->heldInMemory();
    std::optional<AudioRecorderError> error = m_writer->append(buffer);
    if (!inMemoryBefore && m_writer->heldInMemory()) {
        m_diskFull = m_writer->diskFull();
        m_diskRefused = true;
    }
    if (error) {
        qCWarning(lcRecording).noquote() << QStringLiteral("audio file write failed: %1").arg(error->message());
        reportRecordingFailure(*error, generation);
        return;
    }

    if (const auto feed = pcm16Callback()) {
        const QByteArray chunk = m_sideFeed.chunk(buffer);
        if (!chunk.isEmpty())
            (*feed)(chunk);
    }

    const int n = ++m_bufferCount;
    const float rms = updateAudioLevel(buffer);
    if (n <= sampleRateLogLimit) {
        qCInfo(lcRecording).noquote() << QStringLiteral("buffer #%1 at %2ms, rms=%3")
                                             .arg(n)
                                             .arg(milliseconds(millisecondsSinceStart()),
                                                  QString::number(double(rms), 'f', 6));
    }

    if (!m_readyFired && rms > 0) {
        m_readyFired = true;
        qCInfo(lcRecording).noquote() << QStringLiteral("FIRST non-silent buffer at %1ms — recording ready")
                                             .arg(milliseconds(millisecondsSinceStart()));
        postToOwner(this, [this, generation] {
            if (m_onRecordingReady && generation == m_generation.load())
                m_onRecordingReady();
        });
    }
}

float AudioRecorder::updateAudioLevel(const PcmBuffer& buffer)
{
    if (buffer.format().validate(QStringLiteral("audio level sample buffer")) || buffer.frameCount() == 0)
        return 0;
    const float rms = buffer.rmsLevel();
    float level;
    {
        std::lock_guard lock(m_normalizerMutex);
        level = m_normalizer.normalizedLevel(rms);
    }
    postToOwner(this, [this, level] { setAudioLevelOnMain(level); });
    return rms;
}

std::shared_ptr<const std::function<void(const QByteArray&)>> AudioRecorder::pcm16Callback() const
{
    std::lock_guard lock(m_pcm16Mutex);
    return m_onPCM16Samples;
}

// ----- Main thread

void AudioRecorder::setRecordingOnMain(bool recording)
{
    if (m_isRecording.exchange(recording) != recording)
        Q_EMIT isRecordingChanged(recording);
}

void AudioRecorder::setAudioLevelOnMain(float level)
{
    if (m_audioLevel.exchange(level) != level)
        Q_EMIT audioLevelChanged(level);
}

void AudioRecorder::setKeptFile(const QString& path)
{
    std::lock_guard lock(m_keptFileMutex);
    m_keptFile = path;
}

double AudioRecorder::millisecondsSinceStart() const
{
    return (nowNs() - m_startTimeNs.load()) / 1e6;
}
