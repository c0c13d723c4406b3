/*
 * Draws the update banner and passes its buttons on to UpdateManager. The constructor creates the
 * widgets once, and refresh() then picks what is visible, the text and the colours from the
 * manager's current state; the banner keeps no copy of that state. The constructor connects only
 * the buttons, so a change in the manager shows once refresh() runs again. Calls that may open an
 * alert go through later(), which leaves the click handler first, while cancelling a download is
 * called directly.
 */
#include "settingswindow/ReleaseBanner.h"

#include "ui/ActivitySpinner.h"
#include "platform/AppName.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "platform/PostToOwner.h"
#include "ui/SettingsStyle.h"
#include "updates/UpdateManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Runs an updater call from the event loop: it may raise a modal alert, whose own loop
// must not run inside the button's click handler.
template <typename Call> void later(UpdateManager& updates, Call call)
{
    // The manager is captured by address and is also the owner of the post. The call is copied, so
    // what it captures must still be valid after the click handler returns.
    postToOwner(&updates, [manager = &updates, call] { call(*manager); });
}

} // namespace

QString ReleaseBanner::releaseHeadline(const QString& latestReleaseVersion)
{
    // An empty version gives a headline without a number; "1.2" gives the name followed by " v1.2
    // is available!".
    if (latestReleaseVersion.isEmpty())
        return QStringLiteral("Доступна новая версия ") + AppName::displayName() + QLatin1Char('!');
    return AppName::displayName() + QStringLiteral(" v") + latestReleaseVersion + QStringLiteral(" is available!");
}

QString ReleaseBanner::downloadPercentText(double progress)
{
    // Truncated toward zero and not clamped; a value that is no number shows none.
    const double percent = std::trunc(progress * 100.0);
    // The bound keeps the cast to qint64 in range, as an out-of-range cast is undefined. 0.426
    // becomes 42.6 and then "42%", 1.5 gives "150%", and NaN or infinity gives a bare "%".
    if (!std::isfinite(percent) || std::abs(percent) > 1e15)
        return QStringLiteral("%");
    return QString::number(qint64(percent)) + QLatin1Char('%');
}

ReleaseBanner::ReleaseBanner(UpdateManager& updates, QWidget* parent) : QWidget(parent), m_updates(updates)
{
    setObjectName(QStringLiteral("releaseBanner"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(8);
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("releaseBannerRow"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);

    const int symbolSize = QFontMetrics(SettingsStyle::caption()).height() + 4;
    // The size follows the caption font, and refresh() repeats the same formula when it redraws
    // the symbol, so both have to change together.
    m_symbol =
        SettingsStyle::symbol(QStringLiteral("arrow.down.circle.fill"), symbolSize, ZerbKorvelTheme::accent(), row);
    rowLayout->addWidget(m_symbol);
    m_spinner = new ActivitySpinner(16, row);
    rowLayout->addWidget(m_spinner);

    auto* column = new QWidget(row);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(4);
    m_text = SettingsStyle::label({}, SettingsStyle::caption(QFont::DemiBold), column);
    m_text->setObjectName(QStringLiteral("releaseBannerText"));
    m_text->setTextFormat(Qt::PlainText);
    columnLayout->addWidget(m_text);
    m_progress = new QProgressBar(column);
    m_progress->setObjectName(QStringLiteral("downloadProgress"));
    m_progress->setTextVisible(false);
    columnLayout->addWidget(m_progress);
    m_percent = SettingsStyle::caption({}, column);
    m_percent->setObjectName(QStringLiteral("downloadPercent"));
    m_percent->setFont(SettingsStyle::caption2());
    columnLayout->addWidget(m_percent);
    rowLayout->addWidget(column, 1);

    // Each call also appends to the row, so the order of the calls is the order on screen.
    // Visibility is left to refresh().
    auto button = [&](const QString& title, const char* name) {
        auto* b = new QPushButton(title, row);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(SettingsStyle::caption());
        rowLayout->addWidget(b);
        return b;
    };
    m_cancel = button(QStringLiteral("Отмена"), "cancelDownloadButton");
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_updates.cancelDownload(); });
    m_retry = button(QStringLiteral("Retry"), "retryUpdateButton");
    connect(m_retry, &QPushButton::clicked, this, [this] {
        // The release is copied into the posted call, so the download does not depend on what
        // latestRelease() returns by then. Without a release the status is reset and no download
        // is posted.
        m_updates.resetUpdateStatus();
        if (const std::optional<GitHubRelease> release = m_updates.latestRelease())
            later(m_updates, [release = *release](UpdateManager& manager) { manager.downloadAndInstall(release); });
    });
    m_whatsNew = button(QStringLiteral("What's New"), "whatsNewButton");
    connect(m_whatsNew, &QPushButton::clicked, this,
            [this] { later(m_updates, [](UpdateManager& manager) { manager.showReleaseNotes(); }); });
    m_updateNow = button(QStringLiteral("Update Now"), "updateNowButton");
    connect(m_updateNow, &QPushButton::clicked, this, [this] {
        if (const std::optional<GitHubRelease> release = m_updates.latestRelease())
            later(m_updates, [release = *release](UpdateManager& manager) { manager.downloadAndInstall(release); });
    });
    outer->addWidget(row);
    refresh();
}

void ReleaseBanner::refresh()
{
    setVisible(m_updates.updateAvailable());
    const UpdateStatus status = m_updates.updateStatus();
    const UpdateStatus::Kind kind = status.kind();
    const bool downloading = kind == UpdateStatus::Kind::downloading;
    const bool busy = kind == UpdateStatus::Kind::installing || kind == UpdateStatus::Kind::readyToRelaunch;
    const bool error = kind == UpdateStatus::Kind::error;
    const bool idle = kind == UpdateStatus::Kind::idle;

    const int symbolSize = QFontMetrics(SettingsStyle::caption()).height() + 4;
    m_symbol->setVisible(!busy);
    m_symbol->setPixmap(QPixmap::fromImage(
        error ? SymbolIcons::image(QStringLiteral("exclamationmark.triangle.fill"), symbolSize,
                                   SettingsStyle::systemRed())
              : SymbolIcons::image(QStringLiteral("arrow.down.circle.fill"), symbolSize, ZerbKorvelTheme::accent())));
    m_spinner->setVisible(busy);

    QString text;
    switch (kind) {
    case UpdateStatus::Kind::downloading:
        text = QStringLiteral("Загружаю обновление…");
        break;
    case UpdateStatus::Kind::installing:
        text = QStringLiteral("Устанавливаю обновление…");
        break;
    case UpdateStatus::Kind::readyToRelaunch:
        text = QStringLiteral("Перезапускаю…");
        break;
    case UpdateStatus::Kind::error:
        text = status.message();
        break;
    case UpdateStatus::Kind::idle:
        text = releaseHeadline(m_updates.latestReleaseVersion());
        break;
    }
    if (m_text->text() != text)
        m_text->setText(text);
    // The error's message is the updater's own text: caption, red, wrapped.
    m_text->setFont(error ? SettingsStyle::caption() : SettingsStyle::caption(QFont::DemiBold));
    m_text->setWordWrap(error);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText,
                     error ? SettingsStyle::systemRed() : SettingsStyle::primary(this->palette()));
    m_text->setPalette(palette);

    const std::optional<double> progress = m_updates.downloadProgress();
    m_progress->setVisible(downloading);
    // A progress of 0.25 sets the bar to 250 of 1000, and 1.2 is held at 1000 although the percent
    // text would read "120%". With no progress reported, the range 0 to 0 turns QProgressBar into
    // its moving busy display.
    if (progress) {
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(std::clamp(*progress, 0.0, 1.0) * 1000));
    } else {
        m_progress->setRange(0, 0);
    }
    // Hidden without a value, since the label would still hold the last percentage it was given.
    m_percent->setVisible(downloading && progress.has_value());
    if (progress)
        m_percent->setText(downloadPercentText(*progress));

    // Downloading offers Cancel, an error Retry, and idle the notes and the update. Installing and
    // readyToRelaunch match none of these, so the banner shows no button during them.
    m_cancel->setVisible(downloading);
    m_retry->setVisible(error);
    m_whatsNew->setVisible(idle);
    m_updateNow->setVisible(idle);
}

void ReleaseBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Filled without a pen, so the rectangle needs no half-pixel inset. The 10 % tint lets what is
    // behind the banner show through.
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, ZerbKorvelTheme::withOpacity(ZerbKorvelTheme::accent(), 0.1));
}
