// The fake cloud service as a program of its own, to try the application by hand:
//   zk_fake_cloud_server [--port N] [--transcript TEXT] [--account EMAIL:PASSWORD] [--code CODE]
//                        [--timestamps]
// then start the application with ZQ_API_BASE set to the address it prints. Every
// upload is answered with the transcript; verification codes are printed.
// Commands on standard input, one per line (for tests that drive it):
//   transcript <text>      uploads are answered with this text from now on
//   fail <status>          uploads are answered with this HTTP error from now on
//   recover                uploads are answered normally again
//   chat <text>            the model provider's chat completions under "/openai/v1" are
//                          answered with this text from now on (point the provider
//                          address at <ZQ_API_BASE>/openai/v1)
// Each command is acknowledged with "ok <command>". Every upload's meta part follows its
// request line as "meta <JSON on one line>". With --timestamps every request line
// and every "sent <status> <METHOD /path>" line ends in the monotonic clock's nanoseconds.
#include "support/FakeCloudServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <chrono>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

QByteArray monotonicSuffix(bool enabled)
{
    if (!enabled)
        return {};
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return ' ' + QByteArray::number(qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

FakeCloudServer::Transcript transcriptOf(const QString& text)
{
    FakeCloudServer::Transcript transcript;
    transcript.raw = text;
    transcript.cleaned = text;
    transcript.suggestionsJSON = "[]";
    return transcript;
}

// What the control commands have set up, so that one command does not undo another's.
struct Control {
    std::optional<FakeCloudServer::Response> chat;

    void applyChat(FakeCloudServer& server) const
    {
        if (chat)
            server.scriptAlways("POST", "/openai/v1/chat/completions", *chat);
    }
};

// Applies one control command; false for a line it does not know.
bool control(FakeCloudServer& server, Control& state, const QByteArray& line)
{
    if (line.startsWith("transcript ")) {
        server.setTranscript(transcriptOf(QString::fromUtf8(line.mid(11))));
        return true;
    }
    if (line.startsWith("fail ")) {
        bool ok = false;
        const int status = line.mid(5).trimmed().toInt(&ok);
        if (!ok || status < 400 || status > 599)
            return false;
        server.scriptAlways("POST", "/transcribe", FakeCloudServer::Response::error(status, "server_error"));
        return true;
    }
    if (line.startsWith("chat ")) {
        const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                                  {QStringLiteral("content"), QString::fromUtf8(line.mid(5))}};
        const QJsonObject reply{
            {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}};
        state.chat = FakeCloudServer::Response::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
        state.applyChat(server);
        return true;
    }
    if (line == "recover") {
        // Only the uploads fail; the provider's answers stay as they were set.
        server.clearScripts();
        state.applyChat(server);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zk_fake_cloud_server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A stand-in for the ZerbKorvel cloud service on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption transcriptOption(QStringLiteral("transcript"),
                                              QStringLiteral("The text every upload is answered with."),
                                              QStringLiteral("text"), QStringLiteral("Это тестовая расшифровка."));
    const QCommandLineOption accountOption(QStringLiteral("account"),
                                           QStringLiteral("A verified account to create, EMAIL:PASSWORD."),
                                           QStringLiteral("account"));
    const QCommandLineOption codeOption(QStringLiteral("code"), QStringLiteral("The e-mail verification code."),
                                        QStringLiteral("code"), QStringLiteral("123456"));
    parser.addOption(portOption);
    parser.addOption(transcriptOption);
    parser.addOption(accountOption);
    const QCommandLineOption timestampsOption(QStringLiteral("timestamps"),
                                              QStringLiteral("End each request and answer line in monotonic ns."));
    parser.addOption(codeOption);
    parser.addOption(timestampsOption);
    parser.process(app);
    const bool timestamps = parser.isSet(timestampsOption);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "zk_fake_cloud_server: --port must be a number from 0 to 65535\n");
        return 2;
    }

    FakeCloudServer server;
    server.setVerificationCode(parser.value(codeOption));
    server.setTranscript(transcriptOf(parser.value(transcriptOption)));
    for (const QString& entry : parser.values(accountOption)) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            std::fprintf(stderr, "zk_fake_cloud_server: --account wants EMAIL:PASSWORD\n");
            return 2;
        }
        server.addAccount(entry.left(colon), entry.mid(colon + 1));
    }
    QObject::connect(&server, &FakeCloudServer::verificationCodeSent, [](const QString& email, const QString& code) {
        std::printf("verification code for %s: %s\n", qPrintable(email), qPrintable(code));
        std::fflush(stdout);
    });
    QObject::connect(&server, &FakeCloudServer::requestReceived, [&server, timestamps] {
        const FakeCloudServer::Request& r = server.requests().last();
        say(r.method + ' ' + r.path + monotonicSuffix(timestamps));
        // What an upload said of the dictation's context, for tests to check.
        if (r.path.endsWith("/transcribe")) {
            if (const auto parts = FakeCloudServer::parseMultipart(r.header("Content-Type"), r.body)) {
                for (const FakeCloudServer::MultipartPart& part : *parts) {
                    if (part.name == "meta")
                        say("meta " + QJsonDocument::fromJson(part.data).toJson(QJsonDocument::Compact));
                }
            }
        }
    });
    QObject::connect(&server, &FakeCloudServer::responseSent, [timestamps](const QByteArray& endpoint, int status) {
        if (timestamps)
            say("sent " + QByteArray::number(status) + ' ' + endpoint + monotonicSuffix(true));
    });

    Control state;
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // Standard input closed (or never given): nothing more to control.
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            say(control(server, state, line) ? "ok " + line : "unknown " + line);
        }
    });

    if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        std::fprintf(stderr, "zk_fake_cloud_server: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("ZQ_API_BASE=%s\n", qPrintable(server.baseURL().toString()));
    std::fflush(stdout);
    return app.exec();
}
