#include "onboarding/SetupChrome.h"

#include "ui/BrandMark.h"
#include "ui/CappedColumnLayout.h"
#include "ui/FocusRingButton.h"
#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

namespace {

// The soft shadow a disc casts: its edge blurred over `blur` pixels, as a radial fade.
void paintDiscShadow(QPainter& p, const QPointF& centre, qreal radius, const QColor& colour, qreal blur,
                     const QPointF& offset)
{
    const QPointF at = centre + offset;
    const qreal outer = radius + blur / 2;
    QRadialGradient fade(at, outer);
    const qreal inner = std::max<qreal>(0, radius - blur / 2) / outer;
    fade.setColorAt(0, colour);
    fade.setColorAt(inner, colour);
    fade.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(fade);
    p.drawEllipse(at, outer, outer);
}

// A glow behind a badge: a radial fade from `colour` at `from` to clear at `to`.
void paintGlow(QPainter& p, const QPointF& centre, qreal diameter, const QColor& colour, qreal from, qreal to)
{
    QRadialGradient glow(centre, to);
    glow.setColorAt(0, colour);
    glow.setColorAt(from / to, colour);
    glow.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, diameter / 2, diameter / 2);
}

// The welcome step's brand group: the brand mark on its glow, with its shadow.
class BrandGroup : public QWidget {
public:
    explicit BrandGroup(QWidget* parent) : QWidget(parent) { setFixedSize(200, 200); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        paintGlow(p, centre, 200, T::withOpacity(T::terracottaSoft(), 0.5), 10, 120);
        paintDiscShadow(p, centre, 124 * 19.0 / 40.0, T::withOpacity(T::ink(), 0.18), 18, QPointF(0, 8));
    }
};

// The ready step's badge: a checkmark in moss on a light disc, on a moss glow.
class ReadyBadge : public QWidget {
public:
    explicit ReadyBadge(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("readyBadge"));
        setFixedSize(140, 140);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        paintGlow(p, centre, 140, T::withOpacity(T::moss(), 0.22), 8, 80);
        paintDiscShadow(p, centre, 42, T::withOpacity(T::ink(), 0.1), 10, QPointF(0, 4));
        const QRectF badge(centre.x() - 42, centre.y() - 42, 84, 84);
        QLinearGradient fill(badge.topLeft(), badge.bottomLeft());
        fill.setColorAt(0, T::surfaceTop());
        fill.setColorAt(1, QColor::fromRgbF(0.945f, 0.898f, 0.808f));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(badge);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(T::hair(), 1));
        p.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
        const QImage glyph = SymbolIcons::image(QStringLiteral("checkmark"), 32, T::moss());
        p.drawImage(QPointF(centre.x() - 16, centre.y() - 16), glyph);
    }
};

// The icon badge on its glow.
class HeroBadge : public QWidget {
public:
    HeroBadge(QString icon, QWidget* parent) : QWidget(parent), m_icon(std::move(icon)) { setFixedSize(132, 132); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        paintGlow(p, centre, 132, T::withOpacity(T::terracottaSoft(), 0.45), 8, 80);

        const QRectF badge(centre.x() - 42, centre.y() - 42, 84, 84);
        paintDiscShadow(p, centre, 42, T::withOpacity(T::ink(), 0.1), 10, QPointF(0, 4));
        paintDiscShadow(p, centre, 42, T::withOpacity(T::terracottaDeep(), 0.1), 18, QPointF(0, 6));
        p.setPen(Qt::NoPen);
        QLinearGradient fill(badge.topLeft(), badge.bottomRight());
        fill.setColorAt(0, QColor::fromRgbF(0.98f, 0.957f, 0.902f));
        fill.setColorAt(1, QColor::fromRgbF(0.945f, 0.898f, 0.808f));
        p.setBrush(fill);
        p.drawEllipse(badge);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(T::hair(), 1));
        p.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
        const QImage glyph = SymbolIcons::image(m_icon, 34, T::terracottaDeep());
        p.drawImage(QPointF(centre.x() - 17, centre.y() - 17), glyph);
    }

private:
    QString m_icon;
};

} // namespace

namespace SetupChrome {

QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(QPixmap::fromImage(SymbolIcons::image(symbol, size, color)));
    label->setFixedSize(size, size);
    return label;
}

QLabel* displayHeadline(const QString& plain, const QString& italic, const QString& tail, qreal size, QWidget* parent)
{
    // Our own literals, escaped all the same, in one run so both parts wrap together.
    const QFont font = T::Typography::display(size);
    const auto span = [&](const QString& text, bool isItalic, const QColor& color) {
        QString escaped = text.toHtmlEscaped();
        escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        return QStringLiteral("<span style=\"font-style:%1; color:%2;\">%3</span>")
            .arg(isItalic ? QStringLiteral("italic") : QStringLiteral("normal"), color.name(), escaped);
    };
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(span(plain, false, T::ink()) + span(italic, true, T::terracottaDeep()) +
                   span(tail, false, T::ink()));
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

QWidget* brandStepHero(const QString& icon, const QString& title, const std::optional<QString>& subtitle,
                       const std::optional<QString>& italicSuffix, QWidget* parent)
{
    auto* hero = new QWidget(parent);
    hero->setObjectName(QStringLiteral("stepHero"));
    auto* column = new QVBoxLayout(hero);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    column->addWidget(new HeroBadge(icon, hero), 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(10);
    QLabel* titleLabel = italicSuffix ? displayHeadline(title, *italicSuffix, QString(), 30, hero)
                                      : ThemeLabel::plain(title, T::Typography::display(30), T::ink(), hero);
    titleLabel->setObjectName(QStringLiteral("heroTitle"));
    titleLabel->setAlignment(Qt::AlignHCenter);
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    if (subtitle) {
        QLabel* line = ThemeLabel::plain(*subtitle, T::Typography::body(14), T::warm(), hero);
        line->setObjectName(QStringLiteral("heroSubtitle"));
        line->setAlignment(Qt::AlignHCenter);
        line->setWordWrap(true);
        // At most 440 wide, centred under the title, and as tall as its lines at that width.
        texts->addWidget(CappedColumnLayout::wrap(line, 440, Qt::AlignHCenter, hero));
    }
    column->addLayout(texts);
    return hero;
}

QWidget* brandMark(int size, QWidget* parent)
{
    return new BrandMark(size, parent);
}

QWidget* brandGroup(QWidget* parent)
{
    auto* group = new BrandGroup(parent);
    group->setObjectName(QStringLiteral("brandGroup"));
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new BrandMark(124, group), 0, 0, Qt::AlignCenter);
    return group;
}

QWidget* readyBadge(QWidget* parent)
{
    return new ReadyBadge(parent);
}

QWidget* dot(int diameter, const QColor& colour, QWidget* parent)
{
    class Dot : public QWidget {
    public:
        Dot(int diameter, QColor colour, QWidget* parent) : QWidget(parent), m_colour(std::move(colour))
        {
            setFixedSize(diameter, diameter);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(m_colour);
            p.drawEllipse(QRectF(rect()));
        }

    private:
        QColor m_colour;
    };
    return new Dot(diameter, colour, parent);
}

QPushButton* flatButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* button = new FocusRingButton(text, parent);
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; "
                                         "padding: 8px 14px; }")
                              .arg(color.name()));
    return button;
}

QWidget* centredColumn(QWidget* content, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    // A width-limited content (its own cap, or a capped block in it) stands centred, and
    // its wrapped labels get the height for the width it really gets.
    column->addWidget(CappedColumnLayout::wrap(content, QWIDGETSIZE_MAX, Qt::AlignHCenter, page));
    column->addStretch(1);
    return page;
}

} // namespace SetupChrome

SetupCard::SetupCard(QColor fill, QColor border, qreal radius, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_border(border), m_radius(radius)
{
}

void SetupCard::setColors(QColor fill, QColor border, qreal borderWidth)
{
    m_fill = fill;
    m_border = border;
    m_borderWidth = borderWidth;
    update();
}

void SetupCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = m_borderWidth;
    const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.setPen(m_border.alpha() ? QPen(m_border, w) : QPen(Qt::NoPen));
    p.setBrush(m_fill);
    p.drawRoundedRect(r, m_radius, m_radius);
}

SetupPrimaryButton::SetupPrimaryButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    setFont(T::Typography::body(13.5, QFont::DemiBold));
    // Ink when it can be pressed, muted when not; the paper title dims with the platform's
    // disabled effect.
    QPalette pal = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Button, T::ink());
        for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText})
            pal.setColor(group, role, T::paper());
    }
    pal.setColor(QPalette::Disabled, QPalette::Button, T::muted());
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText})
        pal.setColor(QPalette::Disabled, role, T::withOpacity(T::paper(), 0.8));
    setPalette(pal);
}

QSize SetupPrimaryButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 44 + 4, metrics.height() + 18 + 4);
}

void SetupPrimaryButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

void SetupPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(1, 0, -1, -4);
    p.setPen(Qt::NoPen);
    if (isEnabled()) {
        p.setBrush(T::withOpacity(T::ink(), 0.18));
        p.drawRoundedRect(body.translated(0, 3), 10, 10);
    }
    p.setBrush(palette().color(QPalette::Button));
    p.drawRoundedRect(body, 10, 10);
    if (isDown()) {
        p.setBrush(QColor(255, 255, 255, 30));
        p.drawRoundedRect(body, 10, 10);
    }
    p.setPen(palette().color(QPalette::ButtonText));
    p.setFont(font());
    p.drawText(body, Qt::AlignCenter, text());
    // Around the body, over its shadow.
    KeyboardFocus::paintRing(p, *this, QRectF(rect()).adjusted(0, 0, 0, -1), 11);
}

SetupStepIndicator::SetupStepIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stepIndicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SetupStepIndicator::setCurrent(int index, int count)
{
    m_current = index;
    m_count = count;
    updateGeometry();
    update();
}

QSize SetupStepIndicator::sizeHint() const
{
    QFont counter = T::Typography::mono(10);
    counter.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    const QFontMetrics metrics(counter);
    const int dots = 7 + (m_count - 1) * 5 + (m_count - 1) * 6;
    return QSize(dots + 16 + metrics.horizontalAdvance(QStringLiteral("6 / 6")) + 4, std::max(metrics.height(), 8));
}

void SetupStepIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSize hint = sizeHint();
    qreal x = (width() - hint.width()) / 2.0;
    const qreal cy = height() / 2.0;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < m_count; ++i) {
        const bool current = i == m_current;
        const qreal d = current ? 7 : 5;
        p.setBrush(current ? T::terracottaDeep() : T::hair());
        p.drawEllipse(QRectF(x, cy - d / 2, d, d));
        x += d + 6;
    }
    x += 16 - 6;
    QFont counter = T::Typography::mono(10);
    counter.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(counter);
    p.setPen(T::muted());
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QString::number(m_current + 1) + QStringLiteral(" / ") + QString::number(m_count));
}
