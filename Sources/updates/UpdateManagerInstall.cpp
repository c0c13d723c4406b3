// The updater's install: the signed archive downloaded into a private folder, checked and
// unpacked off the main thread, then handed to the relaunch (UpdateManagerHandOver.cpp).
#include "updates/UpdateManager.h"

#include "platform/Logging.h"
#include "platform/PostToOwner.h"
#include "updates/ReleaseDownload.h"
#include "updates/ReleaseInstaller.h"
#include "updates/UpdateAlerts.h"
#include "updates/UpdateManagerDetail.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using UpdateManagerDetail::normalizedVersionString;
using UpdateManagerDetail::removeFolder;

void UpdateManagerDetail::removeFolder(const QString& path)
{
    if (!path.isEmpty())
        QDir(path).removeRecursively();
}

namespace {

// A signature is 64 bytes; anything much larger announced in the feed is not one.
constexpr qint64 maxSignatureSize = 4096;

bool makePrivateFolder(const QString& path, QString* error)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) == 0)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

QString freshUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// Download folders of earlier runs that ended without cleaning up (a crash, a power cut):
// ours by name and owner, and a day old, so a download another copy runs now is spared.
void UpdateManager::removeOldLeftovers()
{
    static const QRegularExpression ours(
        QStringLiteral("^zerbkorvel-update-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    const QFileInfoList entries =
        QDir(temporaryRoot()).entryInfoList({QStringLiteral("zerbkorvel-update-*")}, QDir::Dirs | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (!ours.match(entry.fileName()).hasMatch() || entry.isSymLink() || entry.ownerId() != ::geteuid() ||
            entry.lastModified().toUTC() > dayAgo)
            continue;
        removeFolder(entry.absoluteFilePath());
    }
}

// ----- Download, installation and relaunch

QString UpdateManager::installedCopyPath() const
{
    if (!m_env.installedCopyPath.isEmpty())
        return m_env.installedCopyPath;
    return ReleaseInstaller::installedCopyOf(QCoreApplication::applicationFilePath()).value_or(QString());
}

QString UpdateManager::temporaryRoot() const
{
    return m_env.temporaryRoot.isEmpty() ? QDir::tempPath() : m_env.temporaryRoot;
}

void UpdateManager::openReleasePage(const GitHubRelease& release)
{
    const QUrl page(release.htmlUrl, QUrl::StrictMode);
    if (ReleaseNotesRenderer::isOpenableURL(page))
        m_alerts->openURL(page);
}

void UpdateManager::downloadAndInstall(const GitHubRelease& release)
{
    if (const std::optional<QString> busy = whyBusy()) {
        qCInfo(lcApp, "Update install not started: %s", qUtf8Printable(*busy));
        return;
    }
    const auto archive = std::find_if(release.assets.cbegin(), release.assets.cend(), [](const GitHubReleaseAsset& a) {
        return a.name.endsWith(QLatin1String(releaseAssetSuffix), Qt::CaseSensitive);
    });
    const auto signature =
        archive == release.assets.cend()
            ? release.assets.cend()
            : std::find_if(release.assets.cbegin(), release.assets.cend(), [&](const GitHubReleaseAsset& a) {
                  return a.name == archive->name + QLatin1String(signatureSuffix);
              });
    // An unsigned archive is never installed: the release page is offered instead.
    if (archive == release.assets.cend() || signature == release.assets.cend()) {
        openReleasePage(release);
        return;
    }
    // Neither is a copy that cannot replace itself (a package manager's, a build tree, a
    // folder holding more than the release), nor one whose build has no release key to
    // check what it downloads: the user is told why, then gets the release page.
    const QString copy = installedCopyPath();
    std::optional<QString> reason;
    if (m_env.publicKey.size() != ReleaseInstaller::publicKeySize)
        reason = QStringLiteral("Эта сборка сделана без ключа релизов и не может проверить скачанное обновление.");
    else if (copy.isEmpty())
        reason = QStringLiteral("Программа запущена не из папки релиза, и заменить её обновлению нечего.");
    else
        reason = ReleaseInstaller::whyNotReplaceable(copy);
    if (reason) {
        m_alerts->run({UpdateAlert::Style::informational,
                       QStringLiteral("Обновить автоматически не получится"),
                       *reason + QStringLiteral("\n\nСейчас откроется страница релиза: новую версию можно скачать "
                                                "оттуда."),
                       {QStringLiteral("Окей")},
                       std::nullopt});
        openReleasePage(release);
        return;
    }
    const QUrl archiveURL(archive->browserDownloadUrl, QUrl::StrictMode);
    const QUrl signatureURL(signature->browserDownloadUrl, QUrl::StrictMode);
    if (!archiveURL.isValid() || archiveURL.isRelative() || !signatureURL.isValid() || signatureURL.isRelative())
        return;
    // The download it replaces ends here, with its folder.
    abandonDownload();
    performUpdate(release, *archive, *signature);
}

void UpdateManager::cancelDownload()
{
    // The new copy is started already: only its own outcome ends the wait.
    if (m_updateStatus.kind() == UpdateStatus::Kind::readyToRelaunch)
        return;
    abandonDownload();
    setDownloadProgress(std::nullopt);
    setUpdateStatus(UpdateStatus::idle());
}

void UpdateManager::abandonDownload()
{
    // A later generation makes whatever the old download still reports stale.
    ++m_updateGeneration;
    if (m_activeDownload) {
        m_activeDownload->cancel();
        m_activeDownload->deleteLater();
    }
    m_activeDownload = nullptr;
    endDownload(m_downloadFolder);
}

void UpdateManager::endDownload(const QString& folder)
{
    removeFolder(folder);
    if (folder == m_downloadFolder)
        m_downloadFolder.clear();
}

void UpdateManager::resetUpdateStatus()
{
    if (m_updateStatus.kind() == UpdateStatus::Kind::readyToRelaunch)
        return;
    setUpdateStatus(UpdateStatus::idle());
}

void UpdateManager::performUpdate(const GitHubRelease& release, const GitHubReleaseAsset& archive,
                                  const GitHubReleaseAsset& signature)
{
    const quint64 generation = ++m_updateGeneration;
    m_failureToAlert = m_alertStartsInstall;
    const QString folder = temporaryRoot() + QStringLiteral("/zerbkorvel-update-") + freshUuid();
    QString error;
    if (!makePrivateFolder(folder, &error)) {
        setUpdateStatus(UpdateStatus::error(QStringLiteral("Не удалось создать временную папку: ") + error));
        return;
    }
    m_downloadFolder = folder;
    setUpdateStatus(UpdateStatus::downloading());
    setDownloadProgress(0.0);

    const auto current = [this, generation] { return generation == m_updateGeneration; };
    const auto downloadFailed = [this, current, folder](const QString& description) {
        if (m_activeDownload && current())
            m_activeDownload->deleteLater();
        if (!current()) {
            endDownload(folder);
            return;
        }
        m_activeDownload = nullptr;
        setUpdateStatus(UpdateStatus::error(QStringLiteral("Ошибка скачивания: ") + description));
        setDownloadProgress(std::nullopt);
        endDownload(folder);
    };
    if (signature.size > maxSignatureSize) {
        downloadFailed(QStringLiteral("подпись релиза слишком велика"));
        return;
    }
    const QString signaturePath = folder + QStringLiteral("/release.sig");
    const QString archivePath = folder + QStringLiteral("/release.tar.xz");
    const QString announcedVersion = normalizedVersionString(release.tagName);
    auto* signatureDownload = new ReleaseDownload(m_network.get(), QUrl(signature.browserDownloadUrl, QUrl::StrictMode),
                                                  signature.size, signaturePath, this);
    m_activeDownload = signatureDownload;
    connect(signatureDownload, &ReleaseDownload::failed, this, downloadFailed);
    connect(signatureDownload, &ReleaseDownload::finished, this, [=, this] {
        signatureDownload->deleteLater();
        if (!current()) {
            endDownload(folder);
            return;
        }
        auto* archiveDownload = new ReleaseDownload(m_network.get(), QUrl(archive.browserDownloadUrl, QUrl::StrictMode),
                                                    archive.size, archivePath, this);
        m_activeDownload = archiveDownload;
        connect(archiveDownload, &ReleaseDownload::failed, this, downloadFailed);
        connect(archiveDownload, &ReleaseDownload::progress, this, [this, current](double fraction) {
            if (current())
                setDownloadProgress(fraction);
        });
        connect(archiveDownload, &ReleaseDownload::finished, this, [=, this] {
            archiveDownload->deleteLater();
            if (!current()) {
                endDownload(folder);
                return;
            }
            m_activeDownload = nullptr;
            setDownloadProgress(1.0);
            setUpdateStatus(UpdateStatus::installing());
            setDownloadProgress(std::nullopt);
            QFile signatureFile(signaturePath);
            const QByteArray signatureBytes =
                signatureFile.open(QIODevice::ReadOnly) ? signatureFile.read(maxSignatureSize) : QByteArray();
            install(generation, folder, archivePath, signatureBytes, announcedVersion);
        });
        archiveDownload->start();
    });
    signatureDownload->start();
}

void UpdateManager::install(quint64 generation, const QString& downloadFolder, const QString& archivePath,
                            const QByteArray& signature, const QString& announcedVersion)
{
    // A cancel that came while the status turned to installing has already moved the
    // generation on: the one the download ran under decides.
    if (generation != m_updateGeneration) {
        endDownload(downloadFolder);
        return;
    }
    const QString copy = installedCopyPath();
    const QByteArray key = m_env.publicKey;
    // Checking and unpacking run off the main thread; the result comes back here.
    runThenPostToOwner(
        *QThreadPool::globalInstance(), this,
        [archivePath, signature, key, copy, announcedVersion] {
            return ReleaseInstaller::prepare(archivePath, signature, key, copy, announcedVersion);
        },
        [this, generation, downloadFolder, copy](const ReleaseInstaller::Outcome& prepared) {
            endDownload(downloadFolder);
            if (generation != m_updateGeneration) {
                // Cancelled after the download: nothing is installed.
                removeFolder(prepared.cleanUp);
                return;
            }
            if (!prepared.ok) {
                setUpdateStatus(UpdateStatus::error(QStringLiteral("Ошибка установки: ") + prepared.error));
                return;
            }
            setUpdateStatus(UpdateStatus::readyToRelaunch());
            replaceAndRelaunch(copy, prepared.path, prepared.cleanUp);
        });
}
