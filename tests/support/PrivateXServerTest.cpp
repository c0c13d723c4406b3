#include "support/PrivateXServer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A start that fails (a fork refused, a number taken meanwhile, a server dying as it
// sets up) is tried again, so a busy machine does not fail a test before it begins.
TEST(PrivateXServer, AFailedStartIsTriedAgain)
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    ASSERT_FALSE(real.isEmpty()) << "Xvfb is not installed";
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // An Xvfb that fails its first two starts, then is the real one.
    const QString script = bin.filePath(QStringLiteral("Xvfb"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\n"
                              "n=$(cat '%1/starts' 2>/dev/null || echo 0)\n"
                              "echo $((n + 1)) > '%1/starts'\n"
                              "if [ \"$n\" -lt 2 ]; then echo 'failed on purpose' >&2; exit 1; fi\n"
                              "exec '%2' \"$@\"\n")
                   .arg(bin.path(), real)
                   .toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    {
        PrivateXServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("200x100x24")});
        qputenv("PATH", path);
        EXPECT_FALSE(server.display().isEmpty()) << server.log().toStdString();
        EXPECT_NE(server.connection(), nullptr);
        EXPECT_TRUE(server.log().contains(QStringLiteral("failed on purpose"))) << server.log().toStdString();
    }
    QFile starts(bin.filePath(QStringLiteral("starts")));
    ASSERT_TRUE(starts.open(QIODevice::ReadOnly));
    EXPECT_EQ(starts.readAll().trimmed(), "3");
}
