#pragma once

#include "audio/AudioRecorderError.h"
#include "audio/LiveAudioLevelNormalizer.h"
#include "audio/Pcm16SideFeed.h"
#include "audio/PcmBuffer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

class AudioCapture;
class CaptureStream;
class QTimer;
class RecordingWriter;

// Records one dictation at a time from a microphone of the sound server into a WAV file
// (16 kHz, mono, 16-bit) in the private temporary folder, publishes whether it records
// and a live input level, tells its owner when the first non-silent audio has arrived,
// reports failures that happen while it runs, and can hand out the same audio as 24 kHz
// mono 16-bit chunks for live streaming.
//
// Capture-session control (start, stop, cancel, clean-up, the buffer watchdog) runs on
// one worker thread, the captured buffers (file, side feed, level) on another, and the
// sound server's record stream on a thread of its own (CaptureStream) that nothing
// waits on: a source that is suspended or stuck holds up only that thread, and a start
// that does not run within the watchdog's time is abandoned. The published properties
// change and the ready and failure callbacks run on the thread that created the
// recorder (the main thread). Create it on the main thread with a QCoreApplication
// running.
//
// WAV files left in the private temporary folder by a process that ended during a
// recording are removed when the first recorder of a session is created.
class AudioRecorder : public QObject {
    Q_OBJECT
public:
    // Without a single new buffer for this long, a running recording reopens its stream
    // once, and gives up the second time.
    static constexpr int watchdogTimeoutMs = 2000;
    // How many leading buffers of a recording are logged one by one.
    static constexpr int sampleRateLogLimit = 40;
    // The capture fragment asked of the sound server, which hands the audio over a
    // fragment at a time, so the last words of a
    // recording come up to this long after the key's release: kept short, the upload
    // starts soon after the release. Only the stream's thread wakes this often; the
    // recording is handled in buffers of sampleBufferMs.
    static constexpr int captureBufferMs = 3;
    // The captured audio is handled in buffers of this length.
    static constexpr int sampleBufferMs = 20;
    // After a stop, how long the stream may go on delivering what it captured before the
    // stop (the sound server hands it over a capture buffer at a time), and how much
    // longer the stop waits for a stream thread that does not report back.
    // Generous next to the buffer: a busy sound server hands the last buffers over late.
    static constexpr int drainBoundMs = 220;
    static constexpr int drainGraceMs = 100;
    // How often a running recording checks that its microphone is still there.
    static constexpr int devicePresenceCheckMs = 250;
    // How long the quit waits for the sound server to let go of a record stream.
    static constexpr int quitCloseTimeoutMs = 500;

    // Records through `capture`, which must outlive the recorder; without one every start
    // fails as with no sound server.
    explicit AudioRecorder(AudioCapture* capture, QObject* parent = nullptr);
    // Stops a running capture and deletes the file of a recording under way, and one a
    // quit kept that nobody took (nobody can take them any more); no callback runs. Waits
    // at most quitCloseTimeoutMs for the sound server.
    ~AudioRecorder() override;
    // For a process that ends without destroying the recorder (at quit, and when the X
    // server goes away): the recording under way (or a stop's still draining, or what a
    // failure kept that nobody heard of) is finished as a file, and the sound server's
    // stream closed, waiting at most quitCloseTimeoutMs. Returns that file, also to a
    // later call, until cleanup() deletes it; none when there was no audio.
    std::optional<QString> closeForQuit();

    // Starts recording from the device with that identifier; none, "" and "default" mean
    // the sound server's default source, and an identifier no device has falls back to
    // the default. Blocks until capture runs, or until a start stuck for the watchdog's
    // time has been abandoned, reopened once and stuck for that time again (it then
    // fails with noAudioBuffersReceived), or until a stop or cancel ends the start; call it off the
    // main thread, on any thread but the recorder's own. On success isRecording() turns
    // true shortly after on the main thread; on failure nothing runs and the error says
    // why.
    std::optional<AudioRecorderError> startRecording(const QString& deviceUID = {});
    // Sets up, on the calling (main) thread, the sound library a start chooses its device
    // with; a start on the main thread does it itself. Loaded only once a recording comes.
    void prepareForStart();
    // Stops capture and closes the file; returns at once. `completion` runs once on the
    // main thread after isRecording() has turned false and audioLevel() 0; it receives the
    // file's path only when the file holds audio and no write failed, or, when the
    // recording failed just before the stop and its failure callback did not run, the
    // audio that failure kept. The file stays until cleanup().
    void stopRecording(std::function<void(const std::optional<QString>& filePath)> completion);
    // Stops capture and throws the recording away (its file, or what a failure kept of
    // it, is deleted); returns at once.
    void cancelRecording();
    // Deletes the WAV file the recorder still keeps (the one a stop handed out, or the
    // one a failure kept) and forgets it. Synchronous.
    void cleanup();

    // Published, changed on the main thread; the getters may be called from any thread.
    bool isRecording() const { return m_isRecording.load(); }
    float audioLevel() const { return m_audioLevel.load(); }
    // Capture is live: from the moment the capture runs until stop, cancel or a failure.
    // Any thread.
    bool isCapturing() const { return m_capturing.load(); }
    // The WAV file the recorder keeps for its owner: the one the last stop handed out,
    // or, after a failure mid-recording, the audio recorded until then (complete and
    // valid); empty when none. Any thread.
    QString recordedFilePath() const;
    // Where a recording the private temporary folder refused (a full disk) is written when
    // it ends, when that folder still refuses it. Any thread.
    void setOverflowFolder(const QString& folder);
    // The disk refused the last recording's file: it went on in memory. Whether that
    // was for want of space. Reset by each start. Any thread.
    bool diskRefusedLastRecording() const { return m_diskRefused.load(); }
    bool lastRecordingFoundDiskFull() const { return m_diskFull.load(); }

    // Set and cleared by the owner on the main thread.
    // Called on the main thread at most once per recording, when the first buffer that is
    // not digital silence has arrived.
    void setOnRecordingReady(std::function<void()> callback);
    // Called on the main thread at most once per recording, when a running recording
    // fails, after isRecording() has turned false and audioLevel() 0. A failure is
    // delivered only to the callback that was set when its recording was started, and
    // not at all once a stop has taken the audio it kept.
    void setOnRecordingFailure(std::function<void(const AudioRecorderError&)> callback);
    // Called on the recorder's sample thread, synchronously, with each chunk of 24 kHz
    // mono 16-bit little-endian audio while it is set. May be cleared while audio flows;
    // a buffer that already took the callback still delivers its chunk to it.
    void setOnPCM16Samples(std::function<void(const QByteArray&)> callback);

Q_SIGNALS:
    void isRecordingChanged(bool recording);
    void audioLevelChanged(float level);

private:
    friend class AudioRecorderTestAccess;

    enum class FileEnd {
        discard,            // cancel: delete whatever was written
        keepIfClean,        // stop: keep a file with audio and no write failure
        keepWhatWasRecorded // failure mid-recording: keep the audio written so far
    };

    // Session thread: the ...OnSession members run only there.
    using StartPromise = std::shared_ptr<std::promise<std::optional<AudioRecorderError>>>;
    struct PendingStart {
        quint64 generation = 0;
        StartPromise promise;
        QString outputPath;
        QString deviceDescription;
        QString deviceUID;
    };
    // Who took the audio a failure kept: nobody yet, the failure callback, or a stop,
    // cancel or clean-up.
    enum class FailureClaim { unclaimed, failureCallback, taken };

    void runOnSession(const std::function<void()>& work);
    void runOnSample(const std::function<void()>& work);
    void beginStartOnSession(const QString& deviceUID, const QString& outputPath, const StartPromise& promise,
                             quint64 callbackEpoch, qint64 askedAtNs);
    std::unique_ptr<CaptureStream> makeStreamOnSession(quint64 generation);
    // Replaces a stalled stream of the current recording by a fresh one, once.
    void reopenStreamOnSession();
    void streamStartedOnSession(quint64 generation, int outcome);
    void startTimedOutOnSession();
    // Ends a start still waiting for its stream with `error`; false when none waits.
    bool endPendingStartOnSession(const AudioRecorderError& error);
    // The audio the last failure kept, when nobody has taken it yet; it is then taken.
    std::optional<QString> takeFailureKeptFileOnSession();
    std::unique_ptr<CaptureStream> takeDownForQuitOnSession(bool keepRecording);
    void teardownStreamOnSession();
    // Finishes a stop: the stream goes, the file is finished and handed to the completion.
    void completePendingStopOnSession();
    std::optional<QString> finishAudioFileOnSession(FileEnd end);
    // Sample thread: writes a recording held in memory out as a new file, in the private
    // temporary folder or else the overflow folder; none when neither takes it.
    std::optional<QString> writeHeldRecording();
    void startBufferWatchdogOnSession();
    void cancelWatchdogOnSession();
    void watchdogFiredOnSession();
    void checkDevicePresenceOnSession();
    // Ends the recording `generation` with the error, once; a failure of an earlier
    // recording is dropped. Any thread.
    void reportRecordingFailure(const AudioRecorderError& error, quint64 generation);
    void resetNormalizer();

    // Sample thread.
    void handleBuffer(const PcmBuffer& buffer, quint64 generation);
    float updateAudioLevel(const PcmBuffer& buffer);
    std::shared_ptr<const std::function<void(const QByteArray&)>> pcm16Callback() const;

    // Main thread.
    void setRecordingOnMain(bool recording);
    void setAudioLevelOnMain(float level);
    void setKeptFile(const QString& path);
    double millisecondsSinceStart() const;

    QThread m_sessionThread;
    QThread m_sampleThread;
    QObject* m_sessionContext = nullptr;
    QObject* m_sampleContext = nullptr;

    // Session thread.
    std::unique_ptr<CaptureStream> m_stream;
    AudioCapture* m_capture = nullptr;
    bool m_streamReopened = false; // the current recording has had its one reopening
    std::optional<PendingStart> m_pendingStart;
    // A stop whose stream is still handing over the audio captured before it.
    struct PendingStop {
        quint64 token = 0;
        quint64 generation = 0;
        std::function<void(const std::optional<QString>&)> completion;
        std::chrono::steady_clock::time_point stoppedAt;
    };
    std::optional<PendingStop> m_pendingStop;
    quint64 m_stopToken = 0;
    QByteArray m_deviceId;
    QTimer* m_watchdogTimer = nullptr;
    QTimer* m_startTimer = nullptr;
    QTimer* m_devicePresenceTimer = nullptr;
    int m_watchdogBaseline = 0;
    int m_healthyChecks = 0;
    bool m_failureReported = false;
    QString m_recordingFile;
    quint64 m_recordingCallbackEpoch = 0;
    QString m_failureKeptFile;
    QString m_quitKeptFile; // what closeForQuit() kept
    std::shared_ptr<std::atomic<FailureClaim>> m_failureClaim;
    int m_folderLock = -1;

    // Sample thread.
    std::unique_ptr<RecordingWriter> m_writer;
    Pcm16SideFeed m_sideFeed;
    bool m_readyFired = false;

    // Shared between the threads.
    std::atomic<bool> m_capturing{false};
    std::atomic<quint64> m_generation{0};    // the latest recording begun; its buffers are taken
    std::atomic<quint64> m_callbackEpoch{0}; // changes whenever the failure callback is set
    std::atomic<int> m_bufferCount{0};
    std::atomic<qint64> m_startTimeNs{0};
    std::mutex m_normalizerMutex;
    LiveAudioLevelNormalizer m_normalizer;
    mutable std::mutex m_pcm16Mutex;
    std::shared_ptr<const std::function<void(const QByteArray&)>> m_onPCM16Samples;
    mutable std::mutex m_keptFileMutex;
    QString m_keptFile;
    QString m_overflowFolder;
    std::atomic<bool> m_diskRefused{false};
    std::atomic<bool> m_diskFull{false};

    // Main thread (the getters read the atomics from anywhere).
    std::atomic<bool> m_isRecording{false};
    std::atomic<float> m_audioLevel{0};
    std::function<void()> m_onRecordingReady;
    std::function<void(const AudioRecorderError&)> m_onRecordingFailure;
};
