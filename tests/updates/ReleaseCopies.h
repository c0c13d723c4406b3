#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs scripts/make-release.sh on a built program, signing with the committed test key;
// the printed feed entry comes back (empty when the script failed, with its error text).
struct ReleaseRun {
    int exitCode = -1;
    QByteArray entry;
    QByteArray errors;
};

inline ReleaseRun makeRelease(const QString& program, const QString& output, const QStringList& options = {},
                              const QString& keyFile = QStringLiteral(ZK_RELEASE_TEST_KEY))
{
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Quick compression: the tests need a valid archive, not a small one.
    environment.insert(QStringLiteral("XZ_OPT"), QStringLiteral("-0 -T1"));
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("/bin/bash"), QStringList{QStringLiteral(ZK_MAKE_RELEASE_SCRIPT),
                                                          QStringLiteral("--signer"), QStringLiteral(ZK_SIGN_TOOL)} +
                                                  options + QStringList{program, keyFile, output});
    ReleaseRun run;
    if (!script.waitForFinished(60000)) {
        script.kill();
        script.waitForFinished();
        return run;
    }
    run.exitCode = script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    run.entry = script.readAllStandardOutput().trimmed();
    run.errors = script.readAllStandardError();
    return run;
}

inline QString assetName(const QString& version)
{
    return QStringLiteral("ZerbKorvel-%1-linux-x86_64.tar.xz").arg(version);
}
