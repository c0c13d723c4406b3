// An installed copy in a test configuration: the real updater with a test key and a
// version built in, run from a folder made by scripts/make-release.sh. Started with
// "--feed <url>" it checks that feed as the user's check command does, answers the
// update alert with "Установить" and lets the updater download, swap and relaunch.
// Started by the copy it replaced, it only comes up and stays. Like the app, it holds
// the single-instance socket in ZK_UPDATE_COPY_INSTANCE_DIR (when set) and confirms its
// start once it is up. Knobs for the start-up faults the updater must survive:
//   ZK_UPDATE_COPY_FAIL_AFTER_MS  a replacing copy quits this long after starting,
//                                 before it is up (a start that fails late)
//   ZK_UPDATE_COPY_SLOW_EXIT_MS   a replaced copy takes this long to exit, socket and all
// Each process appends what it sees to the file named by ZK_UPDATE_COPY_LOG, one line
// per event:
//   <pid> started version=<v> program=<path> replaced=<pid or 0>
//   <pid> second instance (another copy held the socket)
//   <pid> up
//   <pid> moved in (started by a hand-over: the copy it replaced has ended)
//   <pid> state banner=<kind>|<text> reminder=<0/1> status=<kind>|<message> progress=<p or ->
//   <pid> alert <title>
//   <pid> quit

#include "menubar/MenuBarPanelModel.h"
#include "platform/UserDefaults.h"
#include "platform/UserDefaultsStorage.h"
#include "platform/xdg/SingleInstance.h"
#include "updates/ReleaseInstaller.h"
#include "updates/UpdateAlerts.h"
#include "updates/UpdateManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

void report(const QString& line)
{
    const QByteArray path = qgetenv("ZK_UPDATE_COPY_LOG");
    if (path.isEmpty())
        return;
    QFile log(QString::fromLocal8Bit(path));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(QByteArray::number(QCoreApplication::applicationPid()) + ' ' + line.toUtf8() + '\n');
}

class MemoryStorage final : public UserDefaultsStorage {
public:
    QVariantMap load() override { return {}; }
    bool save(const QVariantMap&) override { return true; }
};

// Answers a release alert with its install button, every other one with its first.
class InstallingAlerts final : public UpdateAlerts {
public:
    int run(const UpdateAlert& alert) override
    {
        report(QStringLiteral("alert ") + alert.title);
        // The alert that comes back with a failure is answered "Позже": one install a run.
        if (alert.notes) {
            report(QStringLiteral("alert failure ") + *alert.notes);
            return 2;
        }
        return 0;
    }
    void openURL(const QUrl& url) override { report(QStringLiteral("opened ") + url.toString()); }
};

const char* bannerKind(MenuBarPanelModel::UpdateBanner::Kind kind)
{
    switch (kind) {
    case MenuBarPanelModel::UpdateBanner::Kind::none:
        return "none";
    case MenuBarPanelModel::UpdateBanner::Kind::offer:
        return "offer";
    case MenuBarPanelModel::UpdateBanner::Kind::downloading:
        return "downloading";
    case MenuBarPanelModel::UpdateBanner::Kind::installing:
        return "installing";
    }
    return "?";
}

const char* statusKind(const UpdateStatus& status)
{
    switch (status.kind()) {
    case UpdateStatus::Kind::error:
        return "error";
    case UpdateStatus::Kind::idle:
        return "idle";
    case UpdateStatus::Kind::downloading:
        return "downloading";
    case UpdateStatus::Kind::installing:
        return "installing";
    case UpdateStatus::Kind::readyToRelaunch:
        return "readyToRelaunch";
    }
    return "?";
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ZerbKorvel %s\n", ZK_COPY_VERSION);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--release-key") == 0) {
        std::printf("%s\n", QByteArray::fromHex(ZK_COPY_PUBLIC_KEY).toHex().constData());
        return 0;
    }
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype after = arguments.indexOf(QStringLiteral("--after-update"));
    report(QStringLiteral("started version=%1 program=%2 replaced=%3")
               .arg(QStringLiteral(ZK_COPY_VERSION), QCoreApplication::applicationFilePath(),
                    after >= 0 ? arguments.value(after + 1) : QStringLiteral("0")));
    // Never outlives the test by much.
    QTimer::singleShot(90000, &app, [] { QCoreApplication::exit(3); });

    const QString instanceFolder = qEnvironmentVariable("ZK_UPDATE_COPY_INSTANCE_DIR");
    SingleInstance instance(QStringLiteral("zk-update-copy.instance"), instanceFolder);
    // Started by a hand-over, it asks the copy it replaces for the socket, as the app does.
    const std::optional<ReleaseInstaller::HandOver> startedBy = ReleaseInstaller::handOverOf(arguments);
    if (!instanceFolder.isEmpty() && !(startedBy ? instance.takeOver() : instance.claim())) {
        report(QStringLiteral("second instance"));
        return 0;
    }
    const int failAfter = qEnvironmentVariableIntValue("ZK_UPDATE_COPY_FAIL_AFTER_MS");
    if (after >= 0 && failAfter > 0) {
        QTimer::singleShot(failAfter, &app, [] {
            report(QStringLiteral("quit"));
            QCoreApplication::exit(4);
        });
    } else {
        // Up once the event loop runs, as the app is once its first window is shown; it
        // then finishes what the copy it replaces leaves, once that one has ended.
        QTimer::singleShot(0, &app, [arguments, startedBy] {
            ReleaseInstaller::confirmStarted(arguments);
            report(QStringLiteral("up"));
            if (!startedBy) {
                ReleaseInstaller::finishUnfinishedHandOvers(
                    ReleaseInstaller::installedCopyOf(QCoreApplication::applicationFilePath()).value_or(QString()));
                return;
            }
            auto* poll = new QTimer(QCoreApplication::instance());
            QObject::connect(poll, &QTimer::timeout, poll, [poll, handOver = *startedBy] {
                if (ReleaseInstaller::processRuns(handOver.waitingProcess))
                    return;
                poll->deleteLater();
                ReleaseInstaller::finishUnfinishedHandOvers(handOver.installedCopy, handOver.stagedCopy);
                report(QStringLiteral("moved in"));
            });
            poll->start(100);
        });
    }
    const int slowExit = qEnvironmentVariableIntValue("ZK_UPDATE_COPY_SLOW_EXIT_MS");

    const qsizetype feed = arguments.indexOf(QStringLiteral("--feed"));
    if (feed < 0 || feed + 1 >= arguments.size())
        return app.exec();

    UserDefaults defaults(std::make_unique<MemoryStorage>());
    InstallingAlerts alerts;
    UpdateManager::Environment environment;
    environment.defaults = &defaults;
    environment.alerts = &alerts;
    environment.bundle =
        BundleInfo(QVariantMap{{QStringLiteral("CFBundleDisplayName"), QStringLiteral("ZerbKorvel")},
                               {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(ZK_COPY_VERSION)}});
    environment.releasesURL = QUrl(arguments.at(feed + 1), QUrl::StrictMode);
    environment.publicKey = QByteArray::fromHex(ZK_COPY_PUBLIC_KEY);
    environment.releaseInstance = [&instance] { instance.expectHandOver(true); };
    environment.reclaimInstance = [&instance] {
        instance.expectHandOver(false);
        return instance.holdsSocket() || instance.claim();
    };
    UpdateManager updates(std::move(environment));

    QString last;
    QObject::connect(&updates, &UpdateManager::stateChanged, &app, [&] {
        MenuBarPanelModel::UpdateInput input;
        input.updateAvailable = updates.updateAvailable();
        input.status = MenuBarPanelModel::bannerStatus(updates.updateStatus());
        input.downloadProgress = updates.downloadProgress();
        const MenuBarPanelModel::UpdateBanner banner = MenuBarPanelModel::updateBanner(input);
        const std::optional<double> progress = updates.downloadProgress();
        const QString line =
            QStringLiteral("state banner=%1|%2 reminder=%3 status=%4|%5 progress=%6")
                .arg(QLatin1String(bannerKind(banner.kind)), banner.text)
                .arg(updates.shouldShowPostTranscriptionReminder() ? 1 : 0)
                .arg(QLatin1String(statusKind(updates.updateStatus())), updates.updateStatus().message(),
                     progress ? QString::number(*progress) : QStringLiteral("-"));
        if (line != last)
            report(line);
        last = line;
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [slowExit] {
        report(QStringLiteral("quit"));
        // A slow exit: nothing answers on the socket meanwhile, had it still been held.
        if (slowExit > 0)
            QThread::msleep(ulong(slowExit));
    });
    QTimer::singleShot(0, &updates, [&updates] { updates.checkForUpdates(true); });
    return app.exec();
}
