/*
 * Splits the kernel's text for one process into lines, picks two figures by label, and gives a
 * result only when both were found and parsed.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <optional>

// Resident memory and threads of a process, from /proc/<pid>/status, for the benchmarks.
struct Footprint {
    double residentMB = 0;
    int threads = 0;
};

inline std::optional<Footprint> footprintOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    Footprint f;
    bool haveRSS = false, haveThreads = false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // Tabs and padding collapse to single spaces, so the number is fields[1].
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        // The kernel gives kB: 204800 becomes 200.0 MB.
        if (fields[0] == "VmRSS:")
            f.residentMB = fields[1].toDouble(&haveRSS) / 1024.0;
        else if (fields[0] == "Threads:")
            f.threads = fields[1].toInt(&haveThreads);
    }
    return haveRSS && haveThreads ? std::optional<Footprint>(f) : std::nullopt;
}
