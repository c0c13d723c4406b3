/*
 * Builds the widgets that setup steps are put together from. Each function creates its widget
 * under the given parent, which then owns it, and hands back a plain pointer for the caller to
 * place in a layout. Nothing is kept between calls, so later changes go through the returned
 * widget or through the object names set here.
 */
#include "onboarding/SetupChrome.h"

#include "onboarding/BrandGroup.h"
#include "onboarding/HeroBadge.h"
#include "onboarding/ReadyBadge.h"
#include "ui/BrandMark.h"
#include "ui/CappedColumnLayout.h"
#include "ui/FocusRingButton.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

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
    // Escaping has to come before the newline replacement, or the inserted break tags would be
    // escaped too and shown as text: "a<b", newline, "c" becomes "a&lt;b<br/>c".
    const auto span = [&](const QString& text, bool isItalic, const QColor& color) {
        QString escaped = text.toHtmlEscaped();
        escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        // All three values go into one arg call, which fills the places in a single pass, so a
        // "%1" inside the text stays as it is. color.name() gives #rrggbb, so any alpha in the
        // colour is dropped.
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
    // Only a title with an italic suffix needs the rich-text label; the suffix follows the title
    // directly, so the caller puts any space between them at the end of the title. Without one,
    // the title is a plain label in the same font and size.
    QLabel* titleLabel = italicSuffix ? displayHeadline(title, *italicSuffix, QString(), 30, hero)
                                      : ThemeLabel::plain(title, T::Typography::display(30), T::ink(), hero);
    titleLabel->setObjectName(QStringLiteral("heroTitle"));
    titleLabel->setAlignment(Qt::AlignHCenter);
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    if (subtitle) {
        QLabel* line = ThemeLabel::plain(*subtitle, T::Typography::body(14), T::warm(), hero);
        // SetupCodeStep looks this label up by name to refresh its text, so the name must change
        // in both places together. Without a subtitle there is no such label, and a lookup finds
        // null.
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
    // The mark is a child of the group, so it is painted over whatever the group paints, and the
    // alignment centres it in the cell instead of stretching it.
    grid->addWidget(new BrandMark(124, group), 0, 0, Qt::AlignCenter);
    return group;
}

QWidget* readyBadge(QWidget* parent)
{
    return new ReadyBadge(parent);
}

QWidget* dot(int diameter, const QColor& colour, QWidget* parent)
{
    // A class local to a function cannot have Q_OBJECT, which this one does without, as it only
    // overrides paintEvent. The fixed square size is what makes the ellipse a circle.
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
    // The style sheet names no font on purpose to be kept: a font given there would win over
    // setFont, both the call above and the one SetupCodeStep makes later to underline its link.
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
    // This stretch and the equal one after the content share the spare height, which centres the
    // content vertically; both shrink to nothing when the content needs the full height.
    column->addStretch(1);
    // A width-limited content (its own cap, or a capped block in it) stands centred, and
    // its wrapped labels get the height for the width it really gets.
    column->addWidget(CappedColumnLayout::wrap(content, QWIDGETSIZE_MAX, Qt::AlignHCenter, page));
    column->addStretch(1);
    return page;
}

} // namespace SetupChrome
