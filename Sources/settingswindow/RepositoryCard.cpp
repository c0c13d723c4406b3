/*
 * Builds the repository card once in the constructor and afterwards only updates the parts that
 * depend on the metadata. setMetadata() stores a new value and calls rebuild(), which switches the
 * badge between spinner and count and shows the stargazer strip only when there is someone in it.
 * The avatar row is recreated only if its list differs from what the buttons recorded about
 * themselves in dynamic properties. Images arrive through the loader, possibly much later, and
 * clicks go out through the links object.
 */
#include "settingswindow/RepositoryCard.h"

#include "settingswindow/AvatarButton.h"
#include "settingswindow/RemoteImageLoader.h"
#include "settingswindow/SettingsLinks.h"
#include "ui/SettingsStyle.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// Without a loader the avatar simply keeps its placeholder. The avatar is also the load's context,
// so a button deleted while its image is on the way is never touched; an image that is already
// stored is set before this returns.
void loadInto(RemoteImageLoader* images, const QUrl& url, AvatarButton* avatar)
{
    if (!images)
        return;
    QPointer<AvatarButton> target(avatar);
    images->load(url, avatar, [target](const QImage& image) {
        if (target)
            target->setImage(image);
    });
}

} // namespace

QUrl RepositoryCard::repositoryURL()
{
    return QUrl(QStringLiteral("https://github.com/zerbkorvel/zerbkorvel"));
}

QString RepositoryCard::repositoryFullName()
{
    return QStringLiteral("zerbkorvel/zerbkorvel");
}

QUrl RepositoryCard::ownerAvatarURL()
{
    return QUrl(QStringLiteral("https://avatars.githubusercontent.com/zerbkorvel"));
}

// Reads a dynamic property of the button; a null button or one without the property counts as
// showing no image.
bool RepositoryCard::showsImage(const QAbstractButton* avatar)
{
    return avatar && avatar->property("showsImage").toBool();
}

// Only exactly 1 takes the singular: 0 gives "0 stars", 1 gives "1 star", and 1234 in a US English
// locale gives "1,234 stars".
QString RepositoryCard::starCountText(qint64 count, const QLocale& locale)
{
    return locale.toString(count) + (count == 1 ? QStringLiteral(" star") : QStringLiteral(" stars"));
}

RepositoryCard::RepositoryCard(SettingsLinks& links, RemoteImageLoader* images, const QUrl& ownerAvatar,
                               QWidget* parent)
    : QFrame(parent), m_links(links), m_images(images)
{
    setObjectName(QStringLiteral("repositoryCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto* top = new QWidget(this);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(8);
    auto* owner = new AvatarButton(false, top);
    owner->setObjectName(QStringLiteral("ownerAvatar"));
    // The owner's picture is decoration: disabled, it takes no clicks, and the plain arrow cursor
    // promises none.
    owner->setEnabled(false);
    owner->setCursor(Qt::ArrowCursor);
    // The default argument is an empty QUrl, which is not valid, so the built-in address is used
    // unless the caller passes a valid one.
    loadInto(m_images, ownerAvatar.isValid() ? ownerAvatar : ownerAvatarURL(), owner);
    m_owner = owner;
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
    // Equal minimum and maximum put a progress bar into its busy state, which shows activity
    // without a percentage.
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
    // The click opens the same page as the link; the count in the badge changes only through
    // setMetadata().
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
    // Negative spacing makes neighbours overlap: each avatar starts 6 pixels before the previous
    // one ends.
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
    // The metadata is still at its defaults here, so the card starts with no spinner, no count and
    // no strip. This has to come last, since rebuild() uses the badge, divider and strip made
    // above.
    rebuild();
}

void RepositoryCard::setMetadata(const RepositoryMetadata& metadata)
{
    m_metadata = metadata;
    rebuild();
}

// isHidden() tells what rebuild() chose for the spinner itself. isVisible() would also be false
// whenever the card or its window is not on screen.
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
    // The count needs both a finished fetch and a known number; after a fetch that brought none,
    // the badge shows its star alone. The label keeps its old text while hidden, which is why
    // countText() checks visibility first.
    const bool showsCount = !m_metadata.isLoading && m_metadata.starCount.has_value();
    m_count->setVisible(showsCount);
    if (showsCount)
        m_count->setText(starCountText(*m_metadata.starCount));
    rebuildAvatars();
    const bool hasStargazers = !m_metadata.recentStargazers.isEmpty();
    m_divider->setVisible(hasStargazers);
    m_strip->setVisible(hasStargazers);
}

QList<QAbstractButton*> RepositoryCard::stargazerAvatars() const
{
    // The layout is the only record of the avatar buttons, so its order is the order of the strip.
    QList<QAbstractButton*> avatars;
    for (int i = 0; i < m_avatars->count(); ++i)
        if (auto* button = qobject_cast<QAbstractButton*>(m_avatars->itemAt(i)->widget()))
            avatars.append(button);
    return avatars;
}

void RepositoryCard::rebuildAvatars()
{
    // The page redraws on every change of the state: the buttons stay (with their images
    // and any press in progress) while the list of stargazers is the same.
    const QList<QAbstractButton*> shown = stargazerAvatars();
    // Starting from the size comparison keeps the index valid in both lists. One difference is
    // enough to rebuild the whole row: if the third of five users has a new picture address, all
    // five buttons are replaced.
    bool same = shown.size() == m_metadata.recentStargazers.size();
    for (qsizetype i = 0; same && i < shown.size(); ++i) {
        const RepositoryMetadata::Stargazer& user = m_metadata.recentStargazers.at(i);
        same = shown.at(i)->property("userID").toLongLong() == user.id &&
               shown.at(i)->property("login").toString() == user.login &&
               shown.at(i)->property("page").toUrl() == user.htmlUrl &&
               shown.at(i)->property("avatar").toUrl() == user.avatarThumbnailUrl;
    }
    if (same)
        return;
    // A layout item does not own its widget, so both are deleted, the widget first because it is
    // reached through the item. Deleting a button also ends its interest in an image still
    // loading.
    while (QLayoutItem* item = m_avatars->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const RepositoryMetadata::Stargazer& user : m_metadata.recentStargazers) {
        auto* avatar = new AvatarButton(true, m_avatars->parentWidget());
        // Logins are outside text: the tooltip would take markup in one for rich text.
        avatar->setToolTip(Qt::convertFromPlainText(user.login, Qt::WhiteSpaceNormal));
        // These four properties are what the comparison above reads next time; a field added to
        // one side must be added to the other, or changes go unnoticed or the row is rebuilt every
        // time.
        avatar->setProperty("userID", user.id);
        avatar->setProperty("login", user.login);
        avatar->setProperty("page", user.htmlUrl);
        avatar->setProperty("avatar", user.avatarThumbnailUrl);
        // The address is copied into the connection, because the user is a reference into metadata
        // that the next setMetadata() replaces.
        const QUrl page = user.htmlUrl;
        connect(avatar, &QPushButton::clicked, this, [this, page] { m_links.openWebPage(page); });
        m_avatars->addWidget(avatar);
        loadInto(m_images, user.avatarThumbnailUrl, avatar);
    }
    // Each avatar lies over the one before it.
    for (QAbstractButton* avatar : stargazerAvatars())
        avatar->raise();
}

void RepositoryCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the 1-pixel outline inside the widget: at a width of 300 the path
    // runs from 0.5 to 299.5 and the stroke covers 0 to 300.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor fill = SettingsStyle::controlBackground(palette());
    fill.setAlphaF(0.6);
    painter.fillPath(shape, fill);
    QColor outline = SettingsStyle::primary(palette());
    outline.setAlphaF(0.08);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}
