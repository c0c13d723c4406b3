#include "platform/ProcessIdentity.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace {

QString bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.read(64)).trimmed() : QString();
}

} // namespace

QString processIdentity(qint64 pid)
{
    if (pid <= 0)
        return {};
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.read(1024);
    // The name in parentheses may hold blanks; the fields after it are plain.
    const qsizetype name = line.lastIndexOf(')');
    if (name < 0)
        return {};
    const QList<QByteArray> fields = line.mid(name + 2).split(' ');
    // State, then the start time as the 20th field after it.
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return {};
    return QStringLiteral("%1:%2:%3").arg(bootId()).arg(pid).arg(QString::fromLatin1(fields.at(19)));
}
