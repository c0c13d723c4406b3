/*
 * Turns the stream of write results into at most one message at a time. m_shown holds the text
 * that is up and is empty otherwise, so only the first failure and the first success after it
 * reach the callback.
 */
#include "app/SaveFailureNotice.h"

#include "platform/Logging.h"

#include <QDir>
#include <QStorageInfo>

#include <utility>

const QString SaveFailureNotice::diskFullMessage = QStringLiteral("Не удаётся сохранить настройки: на диске нет места");
const QString SaveFailureNotice::otherFailureMessage = QStringLiteral("Не удаётся сохранить настройки");

namespace {

// Below this the disk counts as full: a write of a few kilobytes was just refused.
constexpr qint64 kNearlyFullBytes = 1024 * 1024;

bool diskIsFull(const QString& folder)
{
    // The folder may not exist yet: its nearest existing parent is on the same disk.
    QDir dir(folder);
    // Climbs one level per turn: for /a/b/c with only /a present it stops at /a. The root ends the
    // loop.
    while (!dir.exists() && !dir.isRoot())
        dir.setPath(QDir::cleanPath(dir.absolutePath() + QStringLiteral("/..")));
    const QStorageInfo storage(dir.absolutePath());
    return storage.isValid() && storage.bytesAvailable() < kNearlyFullBytes;
}

} // namespace

SaveFailureNotice::SaveFailureNotice(QString folder, std::function<void(const QString& message, bool up)> show)
    : m_folder(std::move(folder)), m_show(std::move(show))
{
}

void SaveFailureNotice::preferencesWritten(bool written)
{
    if (written) {
        if (!m_shown)
            return;
        qCInfo(lcApp, "Preferences: saved again");
        // m_shown is emptied before the callback, so isShowing() is already false there.
        const QString shown = *std::exchange(m_shown, std::nullopt);
        if (m_show)
            m_show(shown, false);
        return;
    }
    if (m_shown)
        return;
    // The cause is judged at the first failure; later ones leave the text as it is.
    m_shown = diskIsFull(m_folder) ? diskFullMessage : otherFailureMessage;
    qCWarning(lcApp, "Preferences: cannot be saved (%s); kept in memory and tried again",
              qPrintable(*m_shown == diskFullMessage ? QStringLiteral("the disk is full")
                                                     : QStringLiteral("the write failed")));
    if (m_show)
        m_show(*m_shown, true);
}
