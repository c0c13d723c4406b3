/*
 * Defines fsync, fdatasync and rename for the test executable, each noting its call before passing
 * it on to the real function. The open log is one list shared by the whole process and guarded by
 * one mutex; a null pointer means that nothing is recorded.
 */
#include "platform/helpers/DiskSyncLog.h"

#include <QFile>
#include <QMutex>

#include <utility>

#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

namespace {

QMutex& logMutex()
{
    static QMutex mutex;
    return mutex;
}

QStringList*& openLog()
{
    static QStringList* log = nullptr;
    return log;
}

QString pathOf(int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + QString::number(fd));
}

void record(const QString& call)
{
    QMutexLocker lock(&logMutex());
    if (QStringList* log = openLog())
        log->append(call);
}

// RTLD_NEXT looks past this executable's own definition; an ordinary lookup would find that one
// again and recurse without end.
template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

DiskSyncLog::DiskSyncLog()
{
    QMutexLocker lock(&logMutex());
    openLog() = new QStringList;
}

DiskSyncLog::~DiskSyncLog()
{
    QMutexLocker lock(&logMutex());
    delete std::exchange(openLog(), nullptr);
}

QStringList DiskSyncLog::calls() const
{
    QMutexLocker lock(&logMutex());
    return openLog() ? *openLog() : QStringList();
}

extern "C" int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    // Recorded ahead of the real call, so a failing sync is logged too and errno is left as the
    // real call set it.
    record(QStringLiteral("fsync ") + pathOf(fd));
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    record(QStringLiteral("fdatasync ") + pathOf(fd));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    record(QStringLiteral("rename ") + QFile::decodeName(from) + QLatin1Char(' ') + QFile::decodeName(to));
    return real(from, to);
}
