#pragma once

#include "../cloud/QtPrinters.h"
#include "app/AppState.h"
#include "app/RecordingStateFlag.h"
#include "audio/AudioRecorder.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "cloud/TranscriptionService.h"
#include "overlay/RecordingOverlayManager.h"
#include "processing/AudioStorage.h"
#include "processing/ContextCaptureTask.h"
#include "processing/RealtimeTranscriptionStream.h"
#include "settings/TokenStore.h"
#include "support/AppStateFixture.h"
#include "support/AppStateHarness.h"
#include "support/EventLoopWait.h"
#include "support/FakeCloudServer.h"
#include "support/FakeModelProvider.h"
#include "support/FakeSystemAudioStatus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

// Reaches the pipeline's private side of the state.
class AppStatePipelineTestAccess {
public:
    static void useCloud(AppState& s, CloudAPI* api, CloudSession* session)
    {
        s.m_cloudAPI = api;
        s.m_cloudSession = session;
    }
    // What the recorder's stop completion does with the hand-off.
    static void stopCompletion(AppState& s, const AppState::RecordingHandOff& handOff)
    {
        s.handleRecordingStopped(handOff);
    }
    static void setRealtimeStream(AppState& s, std::shared_ptr<RealtimeTranscriptionStream> stream)
    {
        s.m_realtimeService = std::move(stream);
    }
    static bool hasRunTask(const AppState& s) { return bool(s.m_transcriptionTask); }
    // A finished run's delivery waits for a read of another program's clipboard.
    static bool deliveryWaitsForClipboard(const AppState& s) { return s.m_deliveryAwaitingClipboardRead.has_value(); }
    static std::shared_ptr<RealtimeTranscriptionStream> realtimeStream(const AppState& s)
    {
        return s.m_realtimeService;
    }
    static void recordingReady(AppState& s) { s.handleRecordingReady(s.m_liveRecordingGeneration); }
    // Lets the recorder's start, run on its own thread, post its answer, and takes it in.
    static bool takeStartAnswer(AppState& s)
    {
        const bool done = !s.m_recorderStartPool || s.m_recorderStartPool->waitForDone(5000);
        QCoreApplication::processEvents();
        return done;
    }
};

namespace PipelineTestSupport {

inline void spin(int ms)
{
    spinFor(ms);
}

// A stream whose final text the test scripts; records how it was used.
class ScriptedStream : public RealtimeTranscriptionStream {
public:
    std::optional<CloudResult<QString>> answer; // none: the stream never answers
    int commits = 0;
    int cancels = 0;
    CloudCompletion<QString> pending;

    void commitAndAwaitFinal(CloudCompletion<QString> completion) override
    {
        ++commits;
        if (!answer) {
            pending = std::move(completion);
            return;
        }
        QMetaObject::invokeMethod(
            qApp, [completion, a = *answer] { completion(a); }, Qt::QueuedConnection);
    }
    void cancel() override
    {
        ++cancels;
        if (CloudCompletion<QString> c = std::exchange(pending, nullptr))
            QMetaObject::invokeMethod(
                qApp, [c] { c(URLLoadingError(URLLoadingError::Code::cancelled)); }, Qt::QueuedConnection);
    }
};

// The state over fakes, signed in to the fake cloud, recording through a start that
// builds no capture; each dictation's stop completion gets a recording of the test's.
struct PipelineFixture : AppStateFixture {
    using Access = AppStatePipelineTestAccess;

    FakeSystemAudioStatus audioStatus;
    FakeCloudServer server;
    FakeModelProvider provider;
    TokenStore tokens{secrets};
    std::unique_ptr<CloudAPI> api;
    std::unique_ptr<CloudSession> session;
    std::unique_ptr<AppState> state;
    AppSelectionSnapshot frontmost;
    QStringList statuses;
    QList<RecordingOverlayManager::Phase> overlayPhases;
    std::optional<AppState::RecordingHandOff> handOff;
    // The desktop the state reads its context from; none: nothing is known of it.
    WindowContextReader* windowContext = nullptr;

    PipelineFixture()
    {
        EXPECT_TRUE(server.listen());
        EXPECT_TRUE(provider.listen());
        server.addAccount("anna@example.ru", "correct horse");
        CloudAPI::Config config;
        config.baseURL = server.baseURL();
        api = std::make_unique<CloudAPI>(TokenStore(secrets), config);
        session = std::make_unique<CloudSession>(*api);
        const auto [access, refresh] = server.issueSession("anna@example.ru");
        tokens.saveSession(access, refresh, QString("user-1"), QString("anna@example.ru"));
        bool done = false;
        session->bootstrap([&done] { done = true; });
        EXPECT_TRUE(waitFor([&] { return done; }));
        server.clearRequests();
    }
    ~PipelineFixture()
    {
        state.reset();
        RecordingStateFlag::waitForPendingWrites();
    }

    // The sound server's record streams, for a test that records for real.
    AudioCapture* audioCapture = nullptr;

    AppState& make(const std::function<void(AppState&)>& configure = {})
    {
        Platform p = platform();
        p.audioStatus = &audioStatus;
        p.windowContext = windowContext;
        p.audioCapture = audioCapture;
        state = std::make_unique<AppState>(p);
        AppState& s = *state;
        Access::useCloud(s, api.get(), session.get());
        seams.permissionAlertPresenter = [](AppState::PermissionAlert, const QString&) {};
        seams.selectionSnapshotProvider = [this] { return frontmost; };
        seams.recorderStarter = [](const QString&) { return std::optional<AudioRecorderError>(); };
        if (configure)
            configure(s);
        QObject::connect(&s, &AppState::statusTextChanged, [this](const QString& v) { statuses.append(v); });
        QObject::connect(&s.overlayManager(), &RecordingOverlayManager::stateChanged,
                         [this] { overlayPhases.append(state->overlayManager().phase()); });
        return s;
    }

    // Clean-up through the fake provider: a key and its address.
    static void useProvider(AppState& s, const FakeModelProvider& provider)
    {
        s.setApiKey("provider-key");
        s.setApiBaseURL(provider.baseURL());
    }

    QString audioFolder() const { return AudioStorage::audioStorageDirectory(); }
    QStringList savedRecordings() const { return QDir(audioFolder()).entryList(QDir::Files); }

    // A recording as the recorder leaves it, in a private folder.
    QString writeRecording()
    {
        QDir().mkpath(home.path() + "/rec");
        const QString path = home.path() + "/rec/recording.wav";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray pcm;
        for (int i = 0; i < 16000; ++i) {
            const qint16 v = qint16((i % 40) * 800 - 16000);
            pcm.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
        }
        QByteArray header = "RIFF";
        auto u32 = [](quint32 v) {
            QByteArray b;
            for (int i = 0; i < 4; ++i)
                b.append(char((v >> (8 * i)) & 0xff));
            return b;
        };
        auto u16 = [](quint16 v) {
            QByteArray b;
            b.append(char(v & 0xff)).append(char(v >> 8));
            return b;
        };
        header += u32(36 + quint32(pcm.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(16000) + u32(32000) +
                  u16(2) + u16(16) + "data" + u32(quint32(pcm.size()));
        file.write(header + pcm);
        return path;
    }

    // Records and stops a dictation; returns what the stop hands to the pipeline, with
    // the test's recording as its file. The pipeline has not started yet.
    AppState::RecordingHandOff recordAndStop()
    {
        AppState& s = *state;
        handOff.reset();
        AppStateTestAccess::setRecordingFinishedHook(s, [this](const AppState::RecordingHandOff& h) { handOff = h; });
        s.toggleRecording();
        EXPECT_TRUE(waitFor([&] { return s.isRecording(); }));
        EXPECT_TRUE(Access::takeStartAnswer(s)) << "the recorder's start never answered";
        Access::recordingReady(s);
        statuses.clear();
        overlayPhases.clear();
        s.toggleRecording();
        EXPECT_TRUE(waitFor([&] { return handOff.has_value(); }));
        AppStateTestAccess::setRecordingFinishedHook(s, {});
        AppState::RecordingHandOff h = handOff.value_or(AppState::RecordingHandOff{});
        h.filePath = writeRecording();
        return h;
    }

    // A whole dictation through the pipeline, until the run has ended.
    void dictate(const std::function<void(AppState::RecordingHandOff&)>& adjust = {})
    {
        AppState::RecordingHandOff h = recordAndStop();
        if (adjust)
            adjust(h);
        Access::stopCompletion(*state, h);
        EXPECT_TRUE(waitFor([&] { return !state->isTranscribing(); }, 10000)) << "the run never ended";
    }

    // Lets the paste and a Return run (0.2 s of the virtual clock), short of the clipboard's
    // restore: the run's row is stored once they are sent.
    void deliver()
    {
        for (int i = 0; i < 4; ++i) {
            scheduler.advance(50);
            QCoreApplication::processEvents();
        }
    }

    // Lets the scheduled delivery steps (paste, Return, clipboard restore) run: 2.9 s of
    // the virtual clock, short of the status reset 3 s after a delivery.
    void runDelivery()
    {
        for (int i = 0; i < 29; ++i) {
            scheduler.advance(100);
            QCoreApplication::processEvents();
        }
    }

    QList<FakeCloudServer::Request> uploads() const { return server.requestsTo("POST", "/transcribe"); }
};

// The text value of a multipart upload's part.
inline QByteArray uploadPart(const FakeCloudServer::Request& request, const QByteArray& name)
{
    const auto parts = FakeCloudServer::parseMultipart(request.header("Content-Type"), request.body);
    if (!parts)
        return {};
    for (const auto& part : *parts)
        if (part.name == name)
            return part.data;
    return {};
}

// The upload's "meta" part as JSON.
inline QJsonObject uploadMeta(const FakeCloudServer::Request& request)
{
    return QJsonDocument::fromJson(uploadPart(request, "meta")).object();
}

// A context as a collection in a mail window leaves it, screenshot included.
inline AppContext collectedContext()
{
    AppContext c;
    c.appName = "Mail";
    c.bundleIdentifier = "thunderbird";
    c.windowTitle = "Re: budget";
    c.selectedText = "the numbers";
    c.currentActivity = "The user replies to a budget thread.";
    c.contextPrompt = "What is the user doing?";
    c.screenshotDataURL = "data:image/jpeg;base64,AAAA";
    c.screenshotMimeType = "image/jpeg";
    return c;
}

} // namespace PipelineTestSupport
