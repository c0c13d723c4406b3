#include "audio/AudioRecorder.h"

#include "audio/CaptureSink.h"
#include "audio/RecordingWriter.h"
#include "platform/AppPaths.h"
#include "platform/Logging.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <sys/stat.h>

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

QString uidOf(const QAudioDevice& device)
{
    return QString::fromUtf8(device.id());
}

// The sound server's sources as Qt Multimedia lists them (monitors of outputs are not
// among them), in discovery order.
QList<QAudioDevice> captureDevices()
{
    return QMediaDevices::audioInputs();
}

std::optional<QAudioDevice> captureDevice(const QString& uid)
{
    for (const QAudioDevice& device : captureDevices()) {
        if (uidOf(device) == uid)
            return device;
    }
    return std::nullopt;
}

std::optional<QAudioDevice> defaultCaptureDevice()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (!device.isNull())
        return device;
    const QList<QAudioDevice> all = captureDevices();
    if (!all.isEmpty())
        return all.first();
    return std::nullopt;
}

std::optional<QAudioDevice> preferredCaptureDevice(const QString& uid, const QString& reason)
{
    if (!uid.isEmpty() && uid != QLatin1String("default")) {
        if (auto device = captureDevice(uid)) {
            qCInfo(lcRecording).noquote() << QStringLiteral("%1 — keeping selected device: %2 [uid=%3]")
                                                 .arg(reason, device->description(), uidOf(*device));
            return device;
        }
        if (auto fallback = defaultCaptureDevice()) {
            qCInfo(lcRecording).noquote()
                << QStringLiteral("%1 — selected device unavailable [uid=%2], falling back to system default: %3 "
                                  "[uid=%4]")
                       .arg(reason, uid, fallback->description(), uidOf(*fallback));
            return fallback;
        }
        return std::nullopt;
    }
    if (auto device = defaultCaptureDevice()) {
        qCInfo(lcRecording).noquote()
            << QStringLiteral("%1 — using system default device: %2").arg(reason, device->description());
        return device;
    }
    return std::nullopt;
}

// The file format itself, so that the sound server converts; a device that cannot give
// it delivers its own format, which the file path converts.
QAudioFormat captureFormat(const QAudioDevice& device)
{
    QAudioFormat wanted;
    wanted.setSampleRate(16000);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Int16);
    if (device.isFormatSupported(wanted))
        return wanted;
    QAudioFormat own = device.preferredFormat();
    if (own.sampleFormat() != QAudioFormat::Int16 && own.sampleFormat() != QAudioFormat::Int32 &&
        own.sampleFormat() != QAudioFormat::Float)
        own.setSampleFormat(QAudioFormat::Int16);
    return own;
}

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError:
        break;
    case QAudio::OpenError:
        return QStringLiteral("The sound server could not open the microphone.");
    case QAudio::IOError:
        return QStringLiteral("Reading from the microphone failed.");
    case QAudio::UnderrunError:
        return QStringLiteral("The microphone stopped delivering audio.");
    case QAudio::FatalError:
        return QStringLiteral("The connection to the sound server was lost.");
    }
    return QStringLiteral("Unknown runtime error");
}

} // namespace

AudioRecorder::AudioRecorder(QObject* parent) : QObject(parent)
{
    // Qt Multimedia sets up its sound-server connection on first use; let that happen
    // here, on the main thread, rather than on a worker.
    QMediaDevices::audioInputs();

    m_sessionThread.setObjectName(QStringLiteral("app.zerbkorvel.macos.capture.session"));
    m_sampleThread.setObjectName(QStringLiteral("app.zerbkorvel.macos.capture.samples"));
    m_sessionContext = new QObject;
    m_sampleContext = new QObject;
    m_watchdogTimer = new QTimer(m_sessionContext);
    m_watchdogTimer->setSingleShot(true);
    m_watchdogTimer->setTimerType(Qt::PreciseTimer);
    m_devicePresenceTimer = new QTimer(m_sessionContext);
    m_devicePresenceTimer->setInterval(devicePresenceCheckMs);
    connect(m_watchdogTimer, &QTimer::timeout, m_sessionContext, [this] { watchdogFiredLocked(); });
    connect(m_devicePresenceTimer, &QTimer::timeout, m_sessionContext, [this] { checkDevicePresenceLocked(); });
    m_sessionContext->moveToThread(&m_sessionThread);
    m_sampleContext->moveToThread(&m_sampleThread);
    m_sessionThread.start();
    m_sampleThread.start();

    // Qt 6.4's PulseAudio source can abort in the middle of the library's shutdown if it
    // still runs when the application quits.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            runOnSession([this] {
                cancelWatchdogLocked();
                teardownSessionLocked();
            });
        });
    }
}

AudioRecorder::~AudioRecorder()
{
    runOnSession([this] {
        cancelWatchdogLocked();
        teardownSessionLocked();
        m_capturing = false;
        runOnSample([this] {
            if (m_writer)
                m_writer->finish(false);
            m_writer.reset();
        });
    });
    m_sessionThread.quit();
    m_sampleThread.quit();
    m_sessionThread.wait();
    m_sampleThread.wait();
    delete m_sessionContext;
    delete m_sampleContext;
}

// ----- Public operations

std::optional<AudioRecorderError> AudioRecorder::startRecording(const QString& deviceUID)
{
    const qint64 t0 = nowNs();
    m_startTimeNs = t0;
    m_bufferCount = 0;
    resetNormalizer();
    qCInfo(lcRecording) << "startRecording() entered";

    const QString folder = AppPaths::privateTemporaryFolder();
    // The folder lives in the session's runtime folder, which others may clean.
    if (!QFileInfo::exists(folder))
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    const QString outputPath = folder + QLatin1Char('/') +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");

    std::optional<AudioRecorderError> failure;
    runOnSession([&] {
        m_failureReported = false;
        failure = makeSessionLocked(deviceUID, outputPath);
        if (failure) {
            m_recordingFile.clear();
            return;
        }
        m_capturing = true;
        startBufferWatchdogLocked();
        m_devicePresenceTimer->start();
    });
    if (failure)
        return failure;

    QMetaObject::invokeMethod(
        this,
        [this] {
            setRecordingOnMain(true);
            setAudioLevelOnMain(0);
        },
        Qt::QueuedConnection);
    qCInfo(lcRecording).noquote()
        << QStringLiteral("startRecording() complete: %1ms total").arg(milliseconds((nowNs() - t0) / 1e6));
    return std::nullopt;
}

void AudioRecorder::stopRecording(std::function<void(const std::optional<QString>& filePath)> completion)
{
    qCInfo(lcRecording).noquote() << QStringLiteral("stopRecording() called: %1ms after start, %2 buffers received")
                                         .arg(milliseconds(millisecondsSinceStart()))
                                         .arg(m_bufferCount.load());
    QMetaObject::invokeMethod(
        m_sessionContext,
        [this, completion = std::move(completion)] {
            cancelWatchdogLocked();
            teardownSessionLocked();
            const std::optional<QString> kept = finishAudioFileLocked(FileEnd::keepIfClean);
            m_capturing = false;
            resetNormalizer();
            QMetaObject::invokeMethod(
                this,
                [this, completion, kept] {
                    setRecordingOnMain(false);
                    setAudioLevelOnMain(0);
                    if (completion)
                        completion(kept);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void AudioRecorder::cancelRecording()
{
    QMetaObject::invokeMethod(
        m_sessionContext,
        [this] {
            cancelWatchdogLocked();
            teardownSessionLocked();
            finishAudioFileLocked(FileEnd::discard);
            m_capturing = false;
            resetNormalizer();
            QMetaObject::invokeMethod(
                this,
                [this] {
                    setRecordingOnMain(false);
                    setAudioLevelOnMain(0);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void AudioRecorder::cleanup()
{
    runOnSession([this] {
        QString path;
        {
            std::lock_guard lock(m_keptFileMutex);
            path = std::exchange(m_keptFile, QString());
        }
        if (!path.isEmpty())
            QFile::remove(path);
    });
}

QString AudioRecorder::recordedFilePath() const
{
    std::lock_guard lock(m_keptFileMutex);
    return m_keptFile;
}

void AudioRecorder::setOnRecordingReady(std::function<void()> callback)
{
    m_onRecordingReady = std::move(callback);
}

void AudioRecorder::setOnRecordingFailure(std::function<void(const AudioRecorderError&)> callback)
{
    m_onRecordingFailure = std::move(callback);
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

std::optional<AudioRecorderError> AudioRecorder::makeSessionLocked(const QString& deviceUID, const QString& outputPath)
{
    teardownSessionLocked();

    const std::optional<QAudioDevice> device = preferredCaptureDevice(deviceUID, QStringLiteral("initial start"));
    if (!device)
        return AudioRecorderError::missingInputDevice();

    const QAudioFormat format = captureFormat(*device);
    auto source = std::make_unique<QAudioSource>(*device, format);
    source->setBufferSize(format.bytesForDuration(qint64(captureBufferMs) * 1000));

    // Buffers still queued from an earlier session carry its number and are dropped.
    const quint64 generation = ++m_generationCounter;
    m_generation = generation;
    const int framesPerBuffer = format.sampleRate() * sampleBufferMs / 1000;
    auto sink = std::make_unique<CaptureSink>(
        PcmFormat::fromAudioFormat(format), framesPerBuffer, [this, generation](PcmBuffer buffer) {
            QMetaObject::invokeMethod(
                m_sampleContext, [this, generation, buffer = std::move(buffer)] { handleBuffer(buffer, generation); },
                Qt::QueuedConnection);
        });
    sink->open(QIODevice::WriteOnly);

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

    m_source = std::move(source);
    m_sink = std::move(sink);
    m_deviceId = device->id();
    connect(m_source.get(), &QAudioSource::stateChanged, m_sessionContext, [this] { sourceStateChangedLocked(); });

    qCInfo(lcRecording).noquote() << QStringLiteral("configured capture session with device %1 [uid=%2]")
                                         .arg(device->description(), uidOf(*device));

    m_source->start(m_sink.get());
    if (m_source->error() == QAudio::OpenError) {
        teardownSessionLocked();
        return AudioRecorderError::failedToCreateCaptureInput(describe(QAudio::OpenError));
    }
    if (m_source->state() == QAudio::StoppedState || m_source->error() != QAudio::NoError)
        return AudioRecorderError::failedToStartCaptureSession(
            QStringLiteral("Session failed to enter running state."));

    qCInfo(lcRecording).noquote()
        << QStringLiteral("capture session running with device %1 [uid=%2]").arg(device->description(), uidOf(*device));
    m_recordingFile = outputPath;
    return std::nullopt;
}

void AudioRecorder::teardownSessionLocked()
{
    m_devicePresenceTimer->stop();
    if (m_source) {
        m_source->disconnect();
        m_source->stop();
        m_source.reset();
    }
    if (m_sink) {
        // The last few milliseconds still belong to the recording.
        m_sink->flush();
        m_sink.reset();
    }
    m_deviceId.clear();
}

std::optional<QString> AudioRecorder::finishAudioFileLocked(FileEnd end)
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
        if (keep)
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

void AudioRecorder::startBufferWatchdogLocked()
{
    m_watchdogBaseline = m_bufferCount.load();
    m_watchdogTimer->start(watchdogTimeoutMs);
}

void AudioRecorder::cancelWatchdogLocked()
{
    m_watchdogTimer->stop();
    m_healthyChecks = 0;
}

void AudioRecorder::watchdogFiredLocked()
{
    if (!m_capturing)
        return;
    const int count = m_bufferCount.load();
    const QString seconds = QString::number(watchdogTimeoutMs / 1000.0, 'f', 1);
    if (count == m_watchdogBaseline) {
        qCWarning(lcRecording).noquote()
            << QStringLiteral("watchdog: no new buffers after %1s — giving up").arg(seconds);
        reportRecordingFailure(AudioRecorderError::noAudioBuffersReceived());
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
    startBufferWatchdogLocked();
}

void AudioRecorder::checkDevicePresenceLocked()
{
    if (!m_capturing || m_deviceId.isEmpty())
        return;
    for (const QAudioDevice& device : captureDevices()) {
        if (device.id() == m_deviceId)
            return;
    }
    // The sound server moves the stream of a vanished source to another one (often the
    // monitor of an output); that is not the microphone the user chose.
    reportRecordingFailure(
        AudioRecorderError::failedToStartCaptureSession(QStringLiteral("The microphone was disconnected.")));
}

void AudioRecorder::sourceStateChangedLocked()
{
    if (!m_capturing || !m_source)
        return;
    const QAudio::Error error = m_source->error();
    if (m_source->state() == QAudio::StoppedState && error != QAudio::NoError)
        reportRecordingFailure(AudioRecorderError::failedToStartCaptureSession(describe(error)));
}

void AudioRecorder::reportRecordingFailure(const AudioRecorderError& error)
{
    QMetaObject::invokeMethod(
        m_sessionContext,
        [this, error] {
            if (m_failureReported)
                return;
            m_failureReported = true;
            cancelWatchdogLocked();
            m_capturing = false;
            finishAudioFileLocked(FileEnd::keepWhatWasRecorded);
            teardownSessionLocked();
            resetNormalizer();
            QMetaObject::invokeMethod(
                this,
                [this, error] {
                    setRecordingOnMain(false);
                    setAudioLevelOnMain(0);
                    if (m_onRecordingFailure)
                        m_onRecordingFailure(error);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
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

    if (std::optional<AudioRecorderError> error = m_writer->append(buffer)) {
        qCWarning(lcRecording).noquote() << QStringLiteral("audio file write failed: %1").arg(error->message());
        reportRecordingFailure(*error);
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
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_onRecordingReady)
                    m_onRecordingReady();
            },
            Qt::QueuedConnection);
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
    QMetaObject::invokeMethod(
        this, [this, level] { setAudioLevelOnMain(level); }, Qt::QueuedConnection);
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
