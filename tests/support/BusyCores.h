#pragma once

#include <QProcess>
#include <QThread>

#include <memory>
#include <vector>

// Every core kept busy for as long as this lives, as a build does: one busy-looping shell
// per core, each ended by this object.
class BusyCores {
public:
    BusyCores()
    {
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (process->waitForStarted(5000))
                m_processes.push_back(std::move(process));
        }
    }
    ~BusyCores()
    {
        for (const auto& process : m_processes) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;
    int count() const { return int(m_processes.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
