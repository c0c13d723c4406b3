#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace AppPaths {

namespace {
// A real folder (not a symlink) owned by us; closed to others when it is.
bool isOwnFolder(const QByteArray& native)
{
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0777) != 0700)
        ::chmod(native.constData(), 0700);
    return true;
}

QString envFolder(const char* name, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}
} // namespace

QString applicationSupportBase()
{
    return envFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString configBase()
{
    return envFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString ensurePrivateFolder(const QString& path)
{
    QDir dir(path);
    if (!dir.exists()) {
        const QString parent = QFileInfo(QDir::cleanPath(path)).path();
        QDir().mkpath(parent);
        // mkdir with the final mode so the folder is never readable by others.
        ::mkdir(QFile::encodeName(path).constData(), 0700);
    }
    return path;
}

QString privateTemporaryFolder()
{
    static const QString folder = [] {
        QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (base.isEmpty() || !QDir(base).exists())
            base = QDir::tempPath();
        const QString path = base + QStringLiteral("/zerbkorvel-") + QString::number(::getuid());
        const QByteArray native = QFile::encodeName(path);
        ::mkdir(native.constData(), 0700);
        // Only a real folder of ours, closed to others, will do; anything else (another
        // user's folder, a symlink) gets a fresh randomly named folder instead.
        if (isOwnFolder(native))
            return path;
        QByteArray pattern = QFile::encodeName(base + QStringLiteral("/zerbkorvel-XXXXXX"));
        if (char* made = ::mkdtemp(pattern.data()))
            return QFile::decodeName(made);
        // Neither is usable: no folder at all rather than one that is not ours.
        return QString();
    }();
    return folder;
}

std::optional<QString> ensurePrivateTemporaryFolder()
{
    const QString path = privateTemporaryFolder();
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    ::mkdir(native.constData(), 0700);
    if (isOwnFolder(native))
        return path;
    return std::nullopt;
}

QString shownPath(const QString& path)
{
    const QString home = QDir::homePath();
    if (path == home || path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

} // namespace AppPaths
