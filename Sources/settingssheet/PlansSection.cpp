/*
 * Shows the subscription as a column of cards built from the session's state. The constructor and
 * the session's stateChanged signal both lead to rebuild, which discards the previous content
 * widget and creates a new one with the private builder methods, so no label is updated in place.
 * The builders return widgets without a parent, and the layouts they are added to give them one.
 * Buttons only pass a URL to the stored callback. A null session is allowed and reads as the FREE
 * plan with 0 of 10 minutes used.
 */
#include "settingssheet/PlansSection.h"

#include "cloud/CloudSession.h"
#include "cloud/PlanLimits.h"
#include "settingssheet/BrandPillButton.h"
#include "settingssheet/PlansPanel.h"
#include "settingssheet/SettingsFormats.h"
#include "settingssheet/SettingsSheetEnvironment.h"
#include "ui/FocusRingButton.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

namespace {

// Takes the desktop's general font rather than the theme's, then replaces its size through
// setPixels, which accepts the fractional sizes of this interface.
QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    T::Typography::setPixels(font, size);
    font.setWeight(weight);
    return font;
}

// For the small upper-case captions: 1.2 pixels are added after each letter. Callers upper-case
// the text themselves, since the font does not.
QFont captionFont()
{
    QFont font = systemFont(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return font;
}

// Fills a rounded rectangle and strokes it if a border colour is given; an invalid QColor means no
// border. The half-pixel inset centres the 1 wide pen on pixel middles, so the line stays inside
// r: for a width of 100 the path runs from 0.5 to 99.5 and the stroke from 0 to 100. The painter's
// brush is left unset, so drawPath adds only the line.
void roundedFill(QPainter& p, const QRectF& r, qreal radius, const QBrush& fill, const QColor& border)
{
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, fill);
    if (border.isValid()) {
        p.setPen(QPen(border, 1));
        p.drawPath(path);
    }
}

} // namespace

// The session is not owned. It is read only during rebuild, which runs here and on stateChanged,
// and passing this as the context ends the connection with the section. The layout must exist
// before the first rebuild, because rebuild adds its content to it.
PlansSection::PlansSection(CloudSession* session, std::function<void(const QUrl&)> openURL, QWidget* parent)
    : QWidget(parent), m_session(session), m_openURL(std::move(openURL))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (m_session)
        connect(m_session, &CloudSession::stateChanged, this, &PlansSection::rebuild);
    rebuild();
}

// Keys are upper case because rebuild compares them with an upper-cased plan name. Prices and
// minutes are plain text here, while renewalLine takes its price from PlanLimits and the usage
// limit comes from the session, so a change of tariff has to be made in each place.
QList<PlansSection::PlanCard> PlansSection::plans()
{
    return {
        {QStringLiteral("FREE"),
         QStringLiteral("Free"),
         QStringLiteral("0 ₽"),
         {QStringLiteral("10 минут диктовки в месяц"), QStringLiteral("Базовая обработка")}},
        {QStringLiteral("PRO_LITE"),
         QStringLiteral("Lite"),
         QStringLiteral("299 ₽ / мес"),
         {QStringLiteral("200 минут в месяц"), QStringLiteral("Словарь, контекст, стиль")}},
        {QStringLiteral("PRO"),
         QStringLiteral("Pro"),
         QStringLiteral("799 ₽ / мес"),
         {QStringLiteral("700 минут в месяц"), QStringLiteral("Приоритетная обработка")}},
        {QStringLiteral("PRO_PLUS"),
         QStringLiteral("Pro Plus"),
         QStringLiteral("1 490 ₽ / мес"),
         {QStringLiteral("1500 минут в месяц"), QStringLiteral("Лучший cleanup (YandexGPT Pro)"),
          QStringLiteral("До 3 устройств")}},
    };
}

// The order of the tests matters: an empty subscription stops the chain before it is dereferenced.
// A true result also guarantees a period end, which rebuild relies on when it dereferences
// currentPeriodEnd. "PRO" with status "ACTIVE" and an end date passes; the same with "active" does
// not.
bool PlansSection::showsRenewal(const std::optional<SubscriptionInfo>& subscription)
{
    return subscription && subscription->plan != QLatin1String("FREE") &&
           subscription->status == QLatin1String("ACTIVE") && subscription->currentPeriodEnd.has_value();
}

// Two forms share the date. A cancelled plan gets a sentence saying when the account falls back to
// Free; a running one gets the date, a dot and the price, such as "15 декабря 2026 г. · 799 ₽" for
// a price of 799. The price is looked up only in the second form.
QString PlansSection::renewalLine(const QString& planKey, const QDateTime& end, bool cancelled)
{
    const QString date = SettingsFormats::fullDate(end);
    if (cancelled)
        return QStringLiteral("После ") + date +
               QStringLiteral(" аккаунт перейдёт на Free. Доступ сохраняется до этой даты.");
    return date + QStringLiteral(" · ") + SettingsFormats::groupedInteger(PlanLimits::priceRub(planKey)) +
           QStringLiteral(" ₽");
}

// Replaces the content under the permanent outer layout. The old widget goes through deleteLater,
// so a button inside it survives until control is back in the event loop, even if its own click
// led here. m_content points at the new widget from then on, so each rebuild retires exactly the
// one before it.
void PlansSection::rebuild()
{
    // Display only and cheap: rebuilt whole on every change of the session.
    if (m_content)
        m_content->deleteLater();
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    column->addWidget(currentPlanCard());

    // Both branches of the conditional need the same type, hence the explicit empty optional for a
    // null session.
    const std::optional<SubscriptionInfo> subscription =
        m_session ? m_session->subscription() : std::optional<SubscriptionInfo>();
    if (showsRenewal(subscription))
        column->addWidget(autoChargeBlock(subscription->plan, *subscription->currentPeriodEnd,
                                          subscription->cancelAtPeriodEnd.value_or(false)));

    auto* all = new QVBoxLayout;
    all->setSpacing(6);
    auto* caption = ThemeLabel::plain(QStringLiteral("Все тарифы").toUpper(), captionFont(), T::muted());
    caption->setContentsMargins(4, 0, 4, 0);
    all->addWidget(caption);
    auto* list = new QVBoxLayout;
    list->setSpacing(10);
    // Upper-cased so that a plan name such as "pro" still marks the "PRO" row. A name that is not
    // in the table marks no row.
    const QString current = (m_session ? m_session->planName() : QStringLiteral("FREE")).toUpper();
    for (const PlanCard& plan : plans())
        list->addWidget(planRow(plan, plan.key == current));
    all->addLayout(list);
    // The rows and the caption get m_content as their parent here, when their layouts join one
    // that is installed on a widget.
    column->addLayout(all);

    auto* linkRow = new QHBoxLayout;
    linkRow->addStretch(1);
    // The callback is tested at the click, so an empty one leaves a button that does nothing.
    // Capturing this is sound because the button is a descendant of the section and cannot outlive
    // it.
    auto* change = new BrandPillButton(QStringLiteral("Сменить тариф на сайте"), [this] {
        if (m_openURL)
            m_openURL(ProductSite::pricingPage());
    });
    change->setObjectName(QStringLiteral("changePlanButton"));
    linkRow->addWidget(change);
    column->addLayout(linkRow);
    // Takes up spare height, so the cards stay at the top in a tall window.
    column->addStretch(1);
    m_layout->addWidget(m_content);
}

// The gradient is created inside the paint callable from the current rectangle, so it spans the
// whole card at whatever size the layout gives it.
QWidget* PlansSection::currentPlanCard()
{
    auto* card = new PlansPanel(18, [](QPainter& p, const QRectF& r) {
        QPainterPath path;
        path.addRoundedRect(r, 18, 18);
        p.fillPath(path, T::brandGradient(r));
    });
    card->setObjectName(QStringLiteral("currentPlanCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(10);
    QColor white(Qt::white);
    column->addWidget(
        ThemeLabel::plain(QStringLiteral("Твой тариф").toUpper(), captionFont(), T::withOpacity(white, 0.85)));
    const QString plan = m_session ? m_session->planName() : QStringLiteral("FREE");
    QFont name = T::Typography::display(26, QFont::DemiBold, true);
    auto* planName = ThemeLabel::plain(PlanLimits::displayName(plan), name, white);
    planName->setObjectName(QStringLiteral("currentPlanName"));
    column->addWidget(planName);
    // These fallbacks agree with the Free row in plans: without a session the sentence begins
    // "Использовано 0.0 из 10 минут".
    const double used = m_session ? m_session->usedMinutes() : 0;
    const int limit = m_session ? m_session->monthlyAudioMinutes() : 10;
    auto* usage = ThemeLabel::plain(SettingsFormats::currentUsageDescription(used, limit), systemFont(13),
                                    T::withOpacity(white, 0.92), ThemeLabel::Wrap::yes);
    usage->setObjectName(QStringLiteral("currentUsageDescription"));
    column->addWidget(usage);
    return card;
}

// Called only after showsRenewal has accepted the subscription. The caption and main line appear
// in both states; the note about charges and the link for turning renewal off are left out once it
// is cancelled, as nothing remains to be charged or turned off.
QWidget* PlansSection::autoChargeBlock(const QString& planKey, const QDateTime& end, bool cancelled)
{
    auto* block =
        new PlansPanel(14, [](QPainter& p, const QRectF& r) { roundedFill(p, r, 14, T::paper(), T::hair()); });
    block->setObjectName(QStringLiteral("autoChargeBlock"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(8);
    auto* caption = ThemeLabel::plain(
        (cancelled ? QStringLiteral("Автопродление отключено") : QStringLiteral("Следующее автосписание")).toUpper(),
        captionFont(), T::muted());
    caption->setObjectName(QStringLiteral("autoChargeCaption"));
    column->addWidget(caption);
    auto* line =
        ThemeLabel::plain(renewalLine(planKey, end, cancelled), systemFont(15), T::ink(), ThemeLabel::Wrap::yes);
    line->setObjectName(QStringLiteral("autoChargeLine"));
    column->addWidget(line);
    if (!cancelled) {
        column->addWidget(ThemeLabel::plain(
            QStringLiteral("Списание автоматическое с привязанной карты. Деньги за текущий период не возвращаются — "
                           "доступ остаётся до конца оплаченного периода."),
            systemFont(12), T::muted(), ThemeLabel::Wrap::yes));
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* off = new FocusRingButton(QStringLiteral("Отключить автопродление →"));
        off->setRingRadius(4);
        off->setObjectName(QStringLiteral("cancelRenewalLink"));
        off->setFlat(true);
        off->setCursor(Qt::PointingHandCursor);
        off->setFont(systemFont(13, QFont::Medium));
        // With the frame and padding removed, the button looks like a line of text but keeps
        // button behaviour and keyboard focus. name() gives the colour as #rrggbb, which the style
        // sheet can read.
        off->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
                               .arg(T::terracottaDeep().name()));
        connect(off, &QPushButton::clicked, this, [this] {
            if (m_openURL)
                m_openURL(ProductSite::accountPage());
        });
        row->addWidget(off);
        row->addStretch(1);
        column->addLayout(row);
    }
    return block;
}

// One line of the table: title and features on the left, price on the right. Being the current
// plan changes three things: the fill and border tints, the isCurrent property and the badge.
QWidget* PlansSection::planRow(const PlanCard& plan, bool current)
{
    // current is captured by value because the callable runs at later repaints, long after this
    // method has returned.
    auto* card = new PlansPanel(12, [current](QPainter& p, const QRectF& r) {
        roundedFill(p, r, 12, current ? T::withOpacity(T::terracotta(), 0.08) : T::paper(),
                    current ? T::withOpacity(T::terracotta(), 0.45) : T::hair());
    });
    // The key makes the name unique among the rows, such as planRow_PRO_LITE.
    card->setObjectName(QStringLiteral("planRow_") + plan.key);
    card->setProperty("isCurrent", current);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(ThemeLabel::plain(plan.title, systemFont(16, QFont::DemiBold), T::ink()));
    if (current) {
        QFont badgeFont = systemFont(9, QFont::DemiBold);
        badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        auto* badge = ThemeLabel::plain(QStringLiteral("текущий").toUpper(), badgeFont, Qt::white);
        badge->setObjectName(QStringLiteral("currentBadge"));
        badge->setContentsMargins(8, 3, 8, 3);
        badge->setAutoFillBackground(false);
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; color: white; }")
                                 .arg(T::terracottaDeep().name()));
        titleRow->addWidget(badge);
    }
    titleRow->addStretch(1);
    text->addLayout(titleRow);
    text->addWidget(
        ThemeLabel::plain(plan.bullets.join(QStringLiteral(" · ")), systemFont(12), T::muted(), ThemeLabel::Wrap::yes));
    // The stretch of 1 gives spare width to the text, which pushes the price to the right edge.
    row->addLayout(text, 1);
    QFont price = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    T::Typography::setPixels(price, 13);
    price.setWeight(QFont::Medium);
    // Aligned to the top so that the price stays level with the title when the features wrap to
    // more lines.
    row->addWidget(ThemeLabel::plain(plan.priceLabel, price, T::ink2()), 0, Qt::AlignTop);
    return card;
}
