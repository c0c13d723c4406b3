// A dictation through the real keyboard and the real recorder: the hold shortcut pressed
// and released through XTest on the test display, recorded from the test microphone.
#include "audio/AudioRecorder.h"
#include "audio/PulseTestServer.h"
#include "platform/x11/X11KeyEventSource.h"
#include "support/AppStateFixture.h"
#include "support/AppStateHarness.h"
#include "support/EventLoopWait.h"
#include "support/TestAudioCapture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

#include <sys/stat.h>

#include <cstdlib>

namespace {

// Tries up to 50 times with 40 ms between, about two seconds, for a display that is still
// starting. Returns null after that; the caller closes what it gets.
Display* openDisplay()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (Display* d = XOpenDisplay(nullptr))
            return d;
        QThread::msleep(40);
    }
    return nullptr;
}

struct Wav {
    quint16 format = 0, channels = 0, bits = 0;
    quint32 rate = 0;
    QByteArray data;
};

// Walks the RIFF chunks and returns nothing if the header is wrong, a chunk claims more bytes than
// the file has, or the format or the data is missing. Unknown chunks are skipped.
std::optional<Wav> readWav(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = file.readAll();
    if (all.size() < 12 || all.left(4) != "RIFF" || all.mid(8, 4) != "WAVE")
        return std::nullopt;
    Wav wav;
    qsizetype pos = 12;
    bool haveFormat = false, haveData = false;
    while (pos + 8 <= all.size()) {
        const QByteArray id = all.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(all.constData() + pos + 4);
        const char* body = all.constData() + pos + 8;
        if (pos + 8 + qsizetype(size) > all.size())
            return std::nullopt;
        if (id == "fmt ") {
            wav.format = qFromLittleEndian<quint16>(body);
            wav.channels = qFromLittleEndian<quint16>(body + 2);
            wav.rate = qFromLittleEndian<quint32>(body + 4);
            wav.bits = qFromLittleEndian<quint16>(body + 14);
            haveFormat = true;
        } else if (id == "data") {
            wav.data = QByteArray(body, size);
            haveData = true;
        }
        // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    if (!haveFormat || !haveData)
        return std::nullopt;
    return wav;
}

TEST(SessionEndToEnd, HoldShortcutRecordsTheTestMicrophoneAndHandsTheFileOn)
{
    if (TestEnvironment::requireX11Display().isEmpty() || !TestEnvironment::requirePulseAudio())
        return; // the requirement has recorded the failure
    Display* display = openDisplay();
    ASSERT_NE(display, nullptr) << "cannot open the X display";
    // Without a low-latency reader on the test sink's monitor, its first audio can come
    // two seconds late, past the recorder's watchdog.
    PulseTestServer::LowLatencyKeeper lowLatency;
    ASSERT_TRUE(lowLatency.ready()) << "the test sink never went low-latency";

    AppStateFixture fx;
    X11KeyEventSource keys;
    Platform platform = fx.platform();
    platform.keyEvents = &keys;
    platform.scheduler = nullptr; // real timers
    platform.audioCapture = &testAudioCapture();
    AppState state(platform);
    state.setSelectedMicrophoneID(TestEnvironment::testMicrophoneSource());
    ASSERT_TRUE(state.permissionRequests().hasAccessibility());
    // An alert means the recording was blocked, so it is reported as a failure with its text.
    fx.seams.permissionAlertPresenter = [](AppState::PermissionAlert, const QString& message) {
        ADD_FAILURE() << "unexpected permission alert " << qPrintable(message);
    };
    QList<AppState::RecordingHandOff> handOffs;
    // Collects the finished recordings, so the test can wait for the stop and then open the file.
    AppStateTestAccess::setRecordingFinishedHook(
        state, [&handOffs](const AppState::RecordingHandOff& h) { handOffs.append(h); });

    // The default hold shortcut is Fn, which the X keyboard source reads from the Menu key.
    ASSERT_EQ(state.shortcutPreferences().holdShortcut(), ShortcutBinding::defaultHold());
    state.shortcutMonitoring().startHotkeyMonitoring();
    ASSERT_TRUE(state.shortcutMonitoring().hotkeyManager().isRunning())
        << qPrintable(state.shortcutMonitoring().hotkeyMonitoringErrorMessage().value_or(""));
    spinFor(100);

    // XTest works with key codes, which depend on the display's keyboard map, so the code is
    // looked up from the key's symbol.
    const unsigned int menu = XKeysymToKeycode(display, XK_Menu);
    XTestFakeKeyEvent(display, menu, True, CurrentTime);
    // Xlib buffers requests; without the flush the press might not reach the server while the test
    // waits.
    XFlush(display);
    const bool started = waitFor([&] { return state.isRecording() && state.audioRecorder().isCapturing(); }, 5000);
    if (!started) {
        // The key must be released before leaving, or the server would go on holding it down for
        // whatever uses the display next.
        XTestFakeKeyEvent(display, menu, False, CurrentTime);
        XCloseDisplay(display);
        FAIL() << "no recording began: " << qPrintable(state.statusText()) << " "
               << qPrintable(state.errorMessage().value_or(""));
    }
    // Two clocks bracket the length of the file: this one starts once capture is seen running, the
    // other only when the status shows that audio arrives.
    QElapsedTimer held;
    held.start();
    EXPECT_TRUE(waitFor([&] { return state.statusText() == "Recording..."; }, 2000)) << "no real audio arrived";
    QElapsedTimer sounding;
    sounding.start();
    // Waiting through waitFor instead of sleeping keeps the event loop turning, so the recorder
    // goes on being served for these 1.2 s.
    waitFor([&] { return sounding.elapsed() >= 1200; }, 2000);
    XTestFakeKeyEvent(display, menu, False, CurrentTime);
    XFlush(display);
    const double heldSeconds = double(held.elapsed()) / 1000.0;
    const double soundingSeconds = double(sounding.elapsed()) / 1000.0;

    ASSERT_TRUE(waitFor([&] { return !handOffs.isEmpty(); }, 5000)) << "the stop never reached the pipeline";
    XCloseDisplay(display);
    EXPECT_FALSE(state.isRecording());
    EXPECT_TRUE(state.isTranscribing());
    ASSERT_TRUE(handOffs[0].filePath.has_value());
    const QString path = *handOffs[0].filePath;

    struct stat fileStat {
    }, folderStat{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &fileStat), 0);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folderStat), 0);
    // The mask drops the file type bits. Only the owner may read the recording, and only the owner
    // may enter its folder.
    EXPECT_EQ(fileStat.st_mode & 0777, 0600u);
    EXPECT_EQ(folderStat.st_mode & 0777, 0700u);

    const std::optional<Wav> wav = readWav(path);
    ASSERT_TRUE(wav.has_value()) << "not a valid WAV file: " << qPrintable(path);
    EXPECT_EQ(wav->format, 1);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->rate, 16000u);
    EXPECT_EQ(wav->bits, 16);
    // 16000 samples a second at 2 bytes each: 48000 bytes of data make 1.5 s.
    const double seconds = double(wav->data.size()) / (16000.0 * 2.0);
    // The file covers the hold: at least the time audio was flowing, at most the time
    // capture ran, give or take the sound server's buffering.
    EXPECT_GE(seconds, soundingSeconds - 0.3) << "recorded " << seconds << " s, audio flowed " << soundingSeconds;
    EXPECT_LE(seconds, heldSeconds + 0.3) << "recorded " << seconds << " s for a hold of " << heldSeconds << " s";

    // The test microphone carries a 440 Hz tone: the file is not silence.
    int peak = 0;
    // Steps through 16-bit samples and ignores an odd last byte. Widening to int before abs keeps
    // -32768 from overflowing.
    for (qsizetype i = 0; i + 1 < wav->data.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(wav->data.constData() + i))));
    // About 3 % of full scale, which leaves room for a quiet source but not for silence.
    EXPECT_GT(peak, 1000);

    state.shortcutMonitoring().stopHotkeyMonitoring();
    QFile::remove(path);
}

} // namespace
