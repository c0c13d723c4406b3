// The fake cloud service as a program of its own, to try the application by hand:
//   zk_fake_cloud_server [--port N] [--transcript TEXT] [--account EMAIL:PASSWORD] [--code CODE]
// then start the application with ZQ_API_BASE set to the address it prints. Every
// upload is answered with the fixed transcript; verification codes are printed.
#include "support/FakeCloudServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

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
    parser.addOption(codeOption);
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "zk_fake_cloud_server: --port must be a number from 0 to 65535\n");
        return 2;
    }

    FakeCloudServer server;
    server.setVerificationCode(parser.value(codeOption));
    FakeCloudServer::Transcript transcript;
    transcript.raw = parser.value(transcriptOption);
    transcript.cleaned = parser.value(transcriptOption);
    transcript.suggestionsJSON = "[]";
    server.setTranscript(transcript);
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
    QObject::connect(&server, &FakeCloudServer::requestReceived, [&server] {
        const FakeCloudServer::Request& r = server.requests().last();
        std::printf("%s %s\n", r.method.constData(), r.path.constData());
        std::fflush(stdout);
    });

    if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        std::fprintf(stderr, "zk_fake_cloud_server: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("ZQ_API_BASE=%s\n", qPrintable(server.baseURL().toString()));
    std::fflush(stdout);
    return app.exec();
}
