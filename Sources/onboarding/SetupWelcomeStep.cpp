/*
 * Builds the widget tree of the welcome step from top to bottom in one vertical column and returns
 * it wrapped by SetupChrome::centredColumn(). Nothing here is kept or updated later: the texts,
 * including the app's name, are read once while building. The widgets made here are parented to
 * the content widget or to one inside it, so Qt's parent ownership frees them together.
 */
#include "onboarding/SetupWelcomeStep.h"

#include "platform/AppName.h"
#include "ui/CappedColumnLayout.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "onboarding/SetupCard.h"
#include "onboarding/SetupChrome.h"
#include "onboarding/SetupFlowStep.h"
#include "onboarding/SetupView.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

QWidget* SetupWelcomeStep::build(SetupFlowStep& flow)
{
    SetupView& view = flow.view();
    auto* content = new QWidget(&view);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(28);

    column->addWidget(SetupChrome::brandGroup(content), 0, Qt::AlignHCenter);

    const QString name = AppName::displayName();
    auto* greetingRow = new QWidget(content);
    greetingRow->setObjectName(QStringLiteral("welcomeGreetingRow"));
    auto* greetingLayout = new QHBoxLayout(greetingRow);
    greetingLayout->setContentsMargins(0, 0, 0, 0);
    greetingLayout->setSpacing(10);
    QWidget* greetingDot = SetupChrome::dot(6, T::moss(), greetingRow);
    greetingDot->setObjectName(QStringLiteral("welcomeGreetingDot"));
    greetingLayout->addWidget(greetingDot, 0, Qt::AlignVCenter);
    // Upper-casing is applied after joining, so the app's name is capitalised along with the
    // greeting.
    QLabel* greeting = ThemeLabel::plain((QStringLiteral("Добро пожаловать в ") + name).toUpper(),
                                         T::Typography::mono(10.5), T::muted(), greetingRow);
    // QLabel::font() cannot be changed in place: the spacing is set on a copy, which takes effect
    // only through setFont().
    QFont greetingFont = greeting->font();
    greetingFont.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
    greeting->setFont(greetingFont);
    greeting->setObjectName(QStringLiteral("welcomeGreeting"));
    greetingLayout->addWidget(greeting);
    column->addWidget(greetingRow, 0, Qt::AlignHCenter);

    QLabel* headline = SetupChrome::displayHeadline(QStringLiteral("Говори вместо того,\nчтобы "),
                                                    QStringLiteral("печатать."), QString(), 34, content);
    // Capped blocks stand centred however wide a tiling window manager makes the window.
    column->addWidget(CappedColumnLayout::wrap(headline, 460, Qt::AlignHCenter, content));

    QLabel* paragraph = ThemeLabel::plain(
        name + QStringLiteral(" превращает голос в чистый текст в любом приложении на этом компьютере. Удержи "
                              "клавишу, скажи, отпусти — слова окажутся там, где курсор."),
        T::Typography::body(14), T::warm(), content);
    // Without wrapping, the paragraph would ask for its full length on one line and could not fit
    // the 440 cap.
    paragraph->setWordWrap(true);
    paragraph->setAlignment(Qt::AlignHCenter);
    column->addWidget(CappedColumnLayout::wrap(paragraph, 440, Qt::AlignHCenter, content));

    // Created without a parent; column->addLayout() below takes ownership. The equal stretches at
    // both ends keep the tiles in the middle.
    auto* features = new QHBoxLayout;
    features->setSpacing(22);
    features->addStretch(1);
    // The literals are narrow strings holding UTF-8, which is why each is read through
    // QString::fromUtf8() below.
    const struct {
        const char* icon;
        const char* title;
        const char* subtitle;
    } tiles[] = {{"bolt", "Быстро", "В 4× быстрее печати"},
                 {"globe", "Везде", "Thunderbird, Slack, Cursor"},
                 {"lock.shield", "Приватно", "Серверы не хранят"}};
    for (const auto& tile : tiles) {
        auto* box = new QWidget(content);
        // Three tiles of at most 120 with two gaps of 22 take up to 404 pixels, which stays within
        // the paragraph's 440.
        box->setMaximumWidth(120);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(8);
        auto* disc =
            new SetupCard(T::withOpacity(T::terracotta(), 0.1), T::withOpacity(T::terracotta(), 0.18), 16, box);
        // A fixed size keeps the disc square; the layout would otherwise be free to stretch it
        // around the symbol.
        disc->setFixedSize(32, 32);
        auto* discLayout = new QGridLayout(disc);
        discLayout->setContentsMargins(0, 0, 0, 0);
        discLayout->addWidget(SetupChrome::symbolLabel(QString::fromUtf8(tile.icon), 16, T::terracottaDeep(), disc), 0,
                              0, Qt::AlignCenter);
        boxColumn->addWidget(disc, 0, Qt::AlignHCenter);
        QLabel* title =
            ThemeLabel::plain(QString::fromUtf8(tile.title), T::Typography::display(13, QFont::Medium), T::ink(), box);
        boxColumn->addWidget(title, 0, Qt::AlignHCenter);
        QLabel* subtitle =
            ThemeLabel::plain(QString::fromUtf8(tile.subtitle), T::Typography::body(11), T::muted(), box);
        subtitle->setAlignment(Qt::AlignHCenter);
        subtitle->setWordWrap(true);
        // The cap is worked out from the label's own font, so it must come after the font is set.
        // It allows two lines; a subtitle that wraps to a third would be cut.
        subtitle->setMaximumHeight(QFontMetrics(subtitle->font()).lineSpacing() * 2);
        boxColumn->addWidget(subtitle);
        features->addWidget(box, 0, Qt::AlignTop); // a two-line subtitle does not lift its title
    }
    features->addStretch(1);
    // This adds to the column's regular spacing, so the tiles stand 28 + 8 = 36 pixels below the
    // paragraph.
    column->addSpacing(8);
    column->addLayout(features);
    return SetupChrome::centredColumn(content, &view);
}
