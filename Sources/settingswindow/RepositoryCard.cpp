#include "settingswindow/RepositoryCard.h"

#include "app/SymbolIcons.h"
#include "app/ZerbKorvelTheme.h"
#include "settingswindow/SettingsLinks.h"
#include "settingswindow/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A 22-point circle standing for an avatar image.
class AvatarButton final : public QPushButton {
public:
    explicit AvatarButton(QWidget* parent) : QPushButton(parent)
    {
        setFixedSize(22, 22);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QColor placeholder(Qt::gray);
        placeholder.setAlphaF(0.2);
        painter.setBrush(placeholder);
        painter.setPen(QPen(SettingsStyle::windowBackground(palette()), 1.5));
        painter.drawEllipse(circle);
    }
};

} // namespace

QUrl RepositoryCard::repositoryURL()
{
    return QUrl(QStringLiteral("https://github.com/zerbkorvel/zerbkorvel"));
}

QString RepositoryCard::repositoryFullName()
{
    return QStringLiteral("zerbkorvel/zerbkorvel");
}

QString RepositoryCard::starCountText(qint64 count, const QLocale& locale)
{
    return locale.toString(count) + (count == 1 ? QStringLiteral(" star") : QStringLiteral(" stars"));
}

RepositoryCard::RepositoryCard(SettingsLinks& links, QWidget* parent) : QFrame(parent), m_links(links)
{
    setObjectName(QStringLiteral("repositoryCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto* top = new QWidget(this);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(8);
    auto* owner = new AvatarButton(top);
    owner->setEnabled(false);
    topLayout->addWidget(owner);

    auto* link = new QPushButton(repositoryFullName(), top);
    link->setObjectName(QStringLiteral("repositoryLink"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    QFont linkFont = SettingsStyle::monospacedCaption();
    linkFont.setWeight(QFont::Medium);
    link->setFont(linkFont);
    link->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 0; }").arg(ZerbKorvelTheme::accent().name()));
    connect(link, &QPushButton::clicked, this, [this] { m_links.openWebPage(repositoryURL()); });
    topLayout->addWidget(link);
    topLayout->addStretch(1);

    auto* badge = new QWidget(top);
    badge->setObjectName(QStringLiteral("starBadge"));
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(8, 4, 8, 4);
    badgeLayout->setSpacing(4);
    badgeLayout->addWidget(SettingsStyle::symbol(QStringLiteral("star.fill"),
                                                 QFontMetrics(SettingsStyle::caption2()).height(),
                                                 SettingsStyle::systemYellow(), badge));
    auto* spinner = new QProgressBar(badge);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(24, 6);
    m_spinner = spinner;
    badgeLayout->addWidget(m_spinner);
    m_count = SettingsStyle::label({}, SettingsStyle::caption2(QFont::DemiBold), badge);
    m_count->setObjectName(QStringLiteral("starCount"));
    QPalette countPalette = m_count->palette();
    countPalette.setColor(QPalette::WindowText, SettingsStyle::secondary(countPalette));
    m_count->setPalette(countPalette);
    badgeLayout->addWidget(m_count);
    QColor badgeFill = SettingsStyle::systemYellow();
    badgeFill.setAlphaF(0.14);
    badge->setStyleSheet(
        QStringLiteral("#starBadge { background: %1; border-radius: 9px; }").arg(badgeFill.name(QColor::HexArgb)));
    topLayout->addWidget(badge);

    auto* star = new QPushButton(QStringLiteral("Star"), top);
    star->setObjectName(QStringLiteral("starButton"));
    star->setFont(SettingsStyle::caption(QFont::DemiBold));
    star->setCursor(Qt::PointingHandCursor);
    QColor starFill = SettingsStyle::systemYellow();
    starFill.setAlphaF(0.18);
    star->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: none; border-radius: 10px; padding: 5px 10px; }")
            .arg(starFill.name(QColor::HexArgb)));
    star->setIcon(
        QIcon(QPixmap::fromImage(SymbolIcons::image(QStringLiteral("star"), 12, SettingsStyle::primary(palette())))));
    connect(star, &QPushButton::clicked, this, [this] { m_links.openWebPage(repositoryURL()); });
    topLayout->addWidget(star);
    layout->addWidget(top);

    m_divider = SettingsStyle::divider(Qt::Horizontal, this);
    layout->addWidget(m_divider);
    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("stargazerStrip"));
    auto* stripLayout = new QHBoxLayout(m_strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(8);
    auto* avatars = new QWidget(m_strip);
    m_avatars = new QHBoxLayout(avatars);
    m_avatars->setContentsMargins(0, 0, 0, 0);
    m_avatars->setSpacing(-6);
    stripLayout->addWidget(avatars);
    QLabel* recently = SettingsStyle::label(QStringLiteral("recently starred"), SettingsStyle::caption2(), m_strip);
    QPalette recentlyPalette = recently->palette();
    recentlyPalette.setColor(QPalette::WindowText, SettingsStyle::tertiary(recentlyPalette));
    recently->setPalette(recentlyPalette);
    recently->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    stripLayout->addWidget(recently);
    stripLayout->addStretch(1);
    layout->addWidget(m_strip);
    rebuild();
}

void RepositoryCard::setMetadata(const RepositoryMetadata& metadata)
{
    m_metadata = metadata;
    rebuild();
}

bool RepositoryCard::showsSpinner() const
{
    return !m_spinner->isHidden();
}

std::optional<QString> RepositoryCard::countText() const
{
    if (m_count->isHidden())
        return std::nullopt;
    return m_count->text();
}

void RepositoryCard::rebuild()
{
    // A running fetch shows the spinner even over a count known from before.
    m_spinner->setVisible(m_metadata.isLoading);
    const bool showsCount = !m_metadata.isLoading && m_metadata.starCount.has_value();
    m_count->setVisible(showsCount);
    if (showsCount)
        m_count->setText(starCountText(*m_metadata.starCount));

    while (QLayoutItem* item = m_avatars->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const RepositoryMetadata::Stargazer& user : m_metadata.recentStargazers) {
        auto* avatar = new AvatarButton(m_avatars->parentWidget());
        avatar->setToolTip(user.login);
        avatar->setProperty("userID", user.id);
        const QUrl page = user.htmlUrl;
        connect(avatar, &QPushButton::clicked, this, [this, page] { m_links.openWebPage(page); });
        m_avatars->addWidget(avatar);
    }
    const bool hasStargazers = !m_metadata.recentStargazers.isEmpty();
    m_divider->setVisible(hasStargazers);
    m_strip->setVisible(hasStargazers);
}

void RepositoryCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor fill = SettingsStyle::controlBackground(palette());
    fill.setAlphaF(0.6);
    painter.fillPath(shape, fill);
    QColor outline = SettingsStyle::primary(palette());
    outline.setAlphaF(0.08);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}
