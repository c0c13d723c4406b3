/*
 * Shows small windows built from deliberately broken or sound widgets, runs the layout checker
 * over them and compares the rules it reports with the expected one. A table row carries a lambda
 * that fills an empty window; faultsOfWindow creates that window, lets the lambda populate it,
 * shows it, processes events and returns the faults. expectRulesOf then accepts either no fault at
 * all or one or more faults that all carry the expected rule, so a case must not trip a second
 * rule by accident. Texts of the app's own have a separate table, because there the verdict
 * depends on which strings are handed to the checker. Each test creates a ScopedAppLook before its
 * first window.
 */
#include "support/LayoutCheck.h"

#include "support/AppLook.h"
#include "ui/ZerbKorvelTheme.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Long enough to overflow the narrow widgets below. It is never passed as an own text, so a view
// may elide it without a fault.
const QString kSentence =
    QStringLiteral("Слова, которые ЗербКорвел должен узнавать: имена, термины, названия продуктов.");

// The label comes back without a parent. The caller has to attach it to the window, which then
// shows and deletes it along with its other children.
QLabel* wrapped(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// An empty `expected` means the window must yield no fault whatever, not merely that one
// particular rule stays quiet.
struct Case {
    const char* name;
    std::function<void(QWidget&)> build;
    std::optional<LayoutCheck::Rule> expected;
};

// The faults of a window of the app's palette and this size, built by `build` and shown.
QList<LayoutCheck::Fault> faultsOfWindow(const std::function<void(QWidget&)>& build, QSize size,
                                         const QStringList& ownTexts = {})
{
    // The window lives on the stack and deletes the children that `build` allocated when it goes
    // out of scope. The returned faults hold strings rather than widget pointers, so they outlive
    // it.
    QWidget window;
    // Set before `build` runs, so that a case can replace the palette with one of its own.
    window.setPalette(ZerbKorvelTheme::lightPalette());
    window.resize(size);
    build(window);
    // Shown after `build`, because children that exist by then become visible with their parent,
    // while children added to an already visible window stay hidden until shown themselves.
    window.show();
    // Lets pending layout, resize and paint events run, so the checker sees settled geometry.
    QCoreApplication::processEvents();
    return LayoutCheck::faults(window, ownTexts);
}

// Builds each case in a window of the app's palette and checks that only its rule fires.
void expectRulesOf(const QList<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<LayoutCheck::Fault> found = faultsOfWindow(c.build, QSize(400, 300));
        if (!c.expected) {
            EXPECT_TRUE(found.isEmpty()) << LayoutCheck::describe(found).toStdString();
            continue;
        }
        // Without this the loop below would pass on an empty list. A failure leaves the function,
        // so the remaining cases of the table are not run.
        ASSERT_FALSE(found.isEmpty());
        // Several faults are fine as long as they share the rule: two widgets may both report the
        // same problem.
        for (const LayoutCheck::Fault& f : found)
            EXPECT_EQ(f.rule, *c.expected) << LayoutCheck::describe({f}).toStdString();
    }
}

} // namespace

// Each rule fires on the fault it names and stays quiet on the sound variant of the same
// window.
TEST(LayoutCheck, EachRuleFiresOnItsFaultOnly)
{
    // A named object lives until the test body ends and so covers all the windows; an unnamed
    // temporary would be gone after this statement.
    const ScopedAppLook look;
    using Rule = LayoutCheck::Rule;
    const QList<Case> cases{
        {"wrapped label given the height of fewer lines",
         [](QWidget& w) {
             auto* label = wrapped(kSentence);
             label->setParent(&w);
             // Room for a single line, while the sentence wraps to several at 200 px.
             label->setGeometry(0, 0, 200, label->fontMetrics().height());
         },
         Rule::textCut},
        {"wrapped label with the height its lines need",
         [](QWidget& w) {
             auto* label = wrapped(kSentence);
             label->setParent(&w);
             // The exact boundary: the height equals what the text needs at this width, and
             // equality must count as fitting.
             label->setGeometry(0, 0, 200, label->heightForWidth(200));
         },
         std::nullopt},
        {"wrapped label narrower than its longest word, however tall",
         [](QWidget& w) {
             auto* label = wrapped(QStringLiteral("Не удалось подключиться"));
             label->setParent(&w);
             // Word wrap breaks between words, not inside them, so the longest word sets the least
             // usable width. The height of 200 is ample, which leaves the missing 20 px of width
             // as the sole reason for the fault.
             const int word = label->fontMetrics().horizontalAdvance(QStringLiteral("подключиться"));
             label->setGeometry(0, 0, word - 20, 200);
         },
         Rule::textCut},
        {"wrapped label as wide as its longest word",
         [](QWidget& w) {
             auto* label = wrapped(QStringLiteral("Не удалось подключиться"));
             label->setParent(&w);
             const int word = label->fontMetrics().horizontalAdvance(QStringLiteral("подключиться"));
             label->setGeometry(0, 0, word, label->heightForWidth(word));
         },
         std::nullopt},
        {"one-line label narrower than its text",
         [](QWidget& w) { (new QLabel(kSentence, &w))->setGeometry(0, 0, 120, 30); }, Rule::textCut},
        {"one-line label elided to its width",
         [](QWidget& w) {
             auto* label = new QLabel(&w);
             // The label stores the shortened text, not the sentence, so what it holds fits in 120
             // px. With no own texts given, the trailing ellipsis is accepted.
             label->setText(label->fontMetrics().elidedText(kSentence, Qt::ElideRight, 120));
             label->setGeometry(0, 0, 120, 30);
         },
         std::nullopt},
        {"one-line label shorter than its font",
         [](QWidget& w) { (new QLabel(QStringLiteral("Ещё"), &w))->setGeometry(0, 0, 120, 6); }, Rule::textCut},
        {"button narrower than its title",
         [](QWidget& w) { (new QPushButton(QStringLiteral("Сменить тариф"), &w))->setGeometry(0, 0, 30, 30); },
         Rule::textCut},
        {"drop-down narrower than its chosen name",
         [](QWidget& w) {
             auto* combo = new QComboBox(&w);
             combo->addItem(kSentence);
             combo->setGeometry(0, 0, 140, 30);
         },
         Rule::textCut},
        {"drop-down wide enough for its chosen name",
         [](QWidget& w) {
             auto* combo = new QComboBox(&w);
             combo->addItem(QStringLiteral("USB"));
             combo->setGeometry(0, 0, 140, 30);
         },
         std::nullopt},
        {"framed button whose title touches its frame",
         [](QWidget& w) {
             auto* button = new QPushButton(QStringLiteral("Добавить макрос"), &w);
             // A centred title with 4 px to spare has about 2 px on either side, less than the 6
             // px a framed button must keep.
             button->setGeometry(0, 0, button->fontMetrics().horizontalAdvance(button->text()) + 4, 30);
         },
         Rule::textCut},
        {"flat button as wide as its title",
         [](QWidget& w) {
             auto* button = new QPushButton(QStringLiteral("Добавить макрос"), &w);
             button->setFlat(true);
             // The same 4 px to spare as in the framed case. It passes because a flat button has
             // no frame for the title to come close to.
             button->setGeometry(0, 0, button->fontMetrics().horizontalAdvance(button->text()) + 4, 30);
         },
         std::nullopt},
        {"framed button with room around its title",
         [](QWidget& w) {
             auto* button = new QPushButton(QStringLiteral("Добавить макрос"), &w);
             // 24 px to spare gives a centred title about 12 px on either side, clear of the 6 px
             // limit.
             button->setGeometry(0, 0, button->fontMetrics().horizontalAdvance(button->text()) + 24, 30);
         },
         std::nullopt},
        {"content wider than a viewport that does not scroll sideways",
         [](QWidget& w) {
             auto* scroll = new QScrollArea(&w);
             scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             scroll->setWidgetResizable(true);
             auto* content = new QWidget;
             // A resizable scroll area stretches its content but does not shrink it below its
             // minimum, so the content stays 800 px wide in a view of 300.
             content->setMinimumWidth(800);
             new QLabel(QStringLiteral("Почта"), content);
             scroll->setWidget(content);
             scroll->setGeometry(0, 0, 300, 200);
         },
         Rule::outsideViewport},
        {"the same content where the viewport could scroll sideways",
         [](QWidget& w) {
             auto* scroll = new QScrollArea(&w);
             // The scroll bar policy is left at its default, so a horizontal bar can appear. The
             // fault is expected all the same: being able to scroll does not excuse content that
             // is too wide.
             scroll->setWidgetResizable(true);
             auto* content = new QWidget;
             content->setMinimumWidth(800);
             new QLabel(QStringLiteral("Почта"), content);
             scroll->setWidget(content);
             scroll->setGeometry(0, 0, 300, 200);
         },
         Rule::outsideViewport},
        {"the same content in a view meant to scroll sideways",
         [](QWidget& w) {
             auto* scroll = new QScrollArea(&w);
             scroll->setWidgetResizable(true);
             // Lifts the width rule for this area. The horizontal bar that shows is not needless
             // either, since 800 px really do not fit in 300.
             scroll->setProperty("layoutCheckScrollsSideways", true);
             auto* content = new QWidget;
             content->setMinimumWidth(800);
             scroll->setWidget(content);
             scroll->setGeometry(0, 0, 300, 200);
         },
         std::nullopt},
        {"child placed beyond its parent's edge",
         [](QWidget& w) {
             auto* box = new QWidget(&w);
             // Spans x from 60 to 140 in a parent 100 px wide, so 40 px stick out on the right;
             // vertically it fits.
             box->setGeometry(0, 0, 100, 100);
             (new QWidget(box))->setGeometry(60, 10, 80, 20);
         },
         Rule::outsideViewport},
        {"two sibling rows on top of each other",
         [](QWidget& w) {
             (new QLabel(QStringLiteral("Главная"), &w))->setGeometry(0, 0, 200, 30);
             (new QLabel(QStringLiteral("История"), &w))->setGeometry(0, 20, 200, 30);
         },
         Rule::overlap},
        {"a badge that lies over its icon on purpose",
         [](QWidget& w) {
             (new QWidget(&w))->setGeometry(0, 0, 40, 40);
             auto* badge = new QWidget(&w);
             // Lies wholly inside the 40 by 40 sibling, in its top right corner, so without the
             // property below this would be an overlap.
             badge->setGeometry(30, 0, 10, 10);
             badge->setProperty("layoutCheckOverlays", true);
         },
         std::nullopt},
        {"disabled button under a palette whose Disabled colours are the active ones",
         [](QWidget& w) {
             QPalette flat = ZerbKorvelTheme::lightPalette();
             // setColor without a colour group writes the Active, Inactive and Disabled groups
             // alike, which is what makes the disabled button look enabled. The window must still
             // pass as being in the app's theme, or a second rule would fire.
             flat.setColor(QPalette::ButtonText, ZerbKorvelTheme::ink());
             flat.setColor(QPalette::Button, ZerbKorvelTheme::surfaceTop());
             flat.setColor(QPalette::Text, ZerbKorvelTheme::ink());
             flat.setColor(QPalette::WindowText, ZerbKorvelTheme::ink());
             w.setPalette(flat);
             auto* button = new QPushButton(QStringLiteral("Сохранить"), &w);
             button->setGeometry(0, 0, 200, 40);
             button->setEnabled(false);
         },
         Rule::enabledLooking},
        {"window in Qt's own grey palette", [](QWidget& w) { w.setPalette(QPalette(QColor(239, 239, 239))); },
         Rule::offTheme},
        {"window in another style than the app's",
         [](QWidget& w) {
             auto* windows = QStyleFactory::create(QStringLiteral("Windows"));
             // setStyle does not take ownership, and a style from the factory belongs to the
             // caller. Making it a child of the window gets it deleted with the window.
             windows->setParent(&w);
             w.setStyle(windows);
         },
         Rule::offTheme},
        {"disabled button under the light palette",
         [](QWidget& w) {
             w.setPalette(ZerbKorvelTheme::lightPalette());
             // The counterpart of the enabledLooking case: same title, size and disabled state,
             // with the palette as the only difference.
             auto* button = new QPushButton(QStringLiteral("Сохранить"), &w);
             button->setGeometry(0, 0, 200, 40);
             button->setEnabled(false);
         },
         std::nullopt},
    };
    expectRulesOf(cases);
}

namespace {

// A widget that paints one line of text, cut to its width as a view would cut it.
class PaintedLine : public QWidget {
public:
    PaintedLine(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The point given to drawText is the baseline, so y is the ascent; at 0 the glyphs would
        // stand above the widget. elidedText returns the text unchanged when it fits, so the same
        // class serves both the cut and the whole cases.
        p.drawText(QPointF(0, fontMetrics().ascent()), fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

// A widget that paints its lines one under the other, whole, however little room it has.
class PaintedLines : public QWidget {
public:
    PaintedLines(QStringList lines, QWidget* parent) : QWidget(parent), m_lines(std::move(lines)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        double y = fontMetrics().ascent();
        for (const QString& line : m_lines) {
            // Neither width nor height is consulted here, so lines can run past the widget's edge,
            // which the cases below rely on.
            p.drawText(QPointF(0, y), line);
            y += fontMetrics().lineSpacing();
        }
    }

private:
    QStringList m_lines;
};

} // namespace

// The app's own texts are shown whole; outside data may be cut to its room.
TEST(LayoutCheck, OwnTextCutByTheViewIsCut)
{
    const ScopedAppLook look;
    const QString own = QStringLiteral("нажми Стоп когда закончишь");
    // Complete although it ends in an ellipsis. The checker must not take that character alone as
    // a sign of cutting; it has to compare with the whole own text.
    const QString ownWithEllipsis = QStringLiteral("Распознаю…");
    struct OwnCase {
        const char* name;
        std::function<void(QWidget&)> build;
        // True expects at least one fault and false expects none; whatever is reported must be
        // textCut.
        bool cut;
    };
    const QList<OwnCase> cases{
        {"painted own text cut to a narrow width",
         [&](QWidget& w) { (new PaintedLine(own, &w))->setGeometry(0, 0, 90, 30); }, true},
        {"painted own text with room for it",
         [&](QWidget& w) { (new PaintedLine(own, &w))->setGeometry(0, 0, 390, 30); }, false},
        {"painted own text that ends in an ellipsis of its own",
         [&](QWidget& w) { (new PaintedLine(ownWithEllipsis, &w))->setGeometry(0, 0, 390, 30); }, false},
        {"painted outside data cut to its room",
         [&](QWidget& w) { (new PaintedLine(kSentence, &w))->setGeometry(0, 0, 90, 30); }, false},
        {"painted lines running below the widget",
         [&](QWidget& w) {
             auto* lines = new PaintedLines(
                 {QStringLiteral("нажми Стоп"), QStringLiteral("когда"), QStringLiteral("закончишь")}, &w);
             // Two line spacings for three lines: the third baseline lies at two spacings plus the
             // ascent, below the bottom edge.
             lines->setGeometry(0, 0, 200, lines->fontMetrics().lineSpacing() * 2);
         },
         true},
        {"painted lines with room for them",
         [&](QWidget& w) {
             auto* lines = new PaintedLines({QStringLiteral("нажми Стоп"), QStringLiteral("когда")}, &w);
             lines->setGeometry(0, 0, 200, lines->fontMetrics().lineSpacing() * 2 + 2);
         },
         false},
        {"painted line past the mask that shows the widget",
         [&](QWidget& w) {
             auto* lines = new PaintedLines({own}, &w);
             lines->setGeometry(0, 0, 390, 30);
             // The rectangle is wide enough for the text, but the mask shows only the first 60 px
             // of it, so the visible area is what has to be judged.
             lines->setMask(QRegion(0, 0, 60, 30));
         },
         true},
        {"label showing an own text the view elided",
         [&](QWidget& w) {
             auto* label = new QLabel(&w);
             // The same kind of shortened label passes in the rule table above. It is a fault here
             // because its text is the start of an own text followed by an ellipsis.
             label->setText(label->fontMetrics().elidedText(own, Qt::ElideRight, 90));
             label->setGeometry(0, 0, 90, 30);
         },
         true},
    };
    for (const OwnCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both own texts are given for every case, including the one that paints kSentence; that
        // text is not in the list, so its elision is allowed.
        const QList<LayoutCheck::Fault> found = faultsOfWindow(c.build, QSize(400, 100), {own, ownWithEllipsis});
        EXPECT_EQ(!found.isEmpty(), c.cut) << LayoutCheck::describe(found).toStdString();
        for (const LayoutCheck::Fault& f : found)
            EXPECT_EQ(f.rule, LayoutCheck::Rule::textCut);
    }
}

// A fault names the widget and the text the user sees.
TEST(LayoutCheck, FaultNamesTheWidgetAndItsText)
{
    const ScopedAppLook look;
    QWidget window;
    window.setPalette(ZerbKorvelTheme::lightPalette());
    window.resize(400, 100);
    auto* label = new QLabel(QStringLiteral("Ещё ни одного слова"), &window);
    label->setObjectName(QStringLiteral("headline"));
    // Wide enough for a few letters at most, which gives the one fault the test looks at.
    label->setGeometry(0, 0, 30, 30);
    window.show();
    const QList<LayoutCheck::Fault> found = LayoutCheck::faults(window);
    // Must be an ASSERT: it stops the test before found[0] is read from an empty list.
    ASSERT_EQ(found.size(), 1);
    // The window has no object name, so no ancestor is added to the class and name of the label.
    EXPECT_EQ(found[0].widget, QStringLiteral("QLabel#headline"));
    EXPECT_EQ(found[0].text, QStringLiteral("Ещё ни одного слова"));
}

namespace {

// A content that needs little height for its width but claims a tall minimum.
class ClaimsTall : public QWidget {
public:
    // Takes no parent, because the scroll area it is handed to becomes its owner.
    ClaimsTall(int needs, int claims) : m_needs(needs), m_claims(claims) {}
    bool hasHeightForWidth() const override { return true; }
    // The same for any width, so the need of the content does not shift when a scroll bar narrows
    // the viewport.
    int heightForWidth(int) const override { return m_needs; }
    QSize sizeHint() const override { return {100, m_needs}; }
    // A resizable scroll area honours this minimum. With needs 50 and claims 500 in a 200 px view
    // a bar appears although 50 px would do, which is the needless one; with 500 and 500 the bar
    // is justified.
    QSize minimumSizeHint() const override { return {50, m_claims}; }

private:
    int m_needs;
    int m_claims;
};

// A column of blocks 8 px apart at least, the rows of one group 2 px apart.
void column(QWidget& w, int blockGap, int rowGap)
{
    w.setProperty("layoutCheckMinimumGap", 8);
    (new QLabel(QStringLiteral("Workspace"), &w))->setGeometry(10, 0, 200, 20);
    // With gaps 8 and 2 the heading ends at 20, the rows span 28 to 58 and 60 to 90, and y ends at
    // 92. The last label takes back the trailing row gap and adds the block gap, 92 - 2 + 8 = 98,
    // which is 8 px below the last row.
    int y = 20 + blockGap;
    for (const QString& title : {QStringLiteral("Главная"), QStringLiteral("Помощь")}) {
        auto* row = new QLabel(title, &w);
        // The shared name exempts the two rows from the 8 px between them: 2 px pass, 0 px are a
        // fault. Towards the labels above and below, the full gap still applies.
        row->setProperty("layoutCheckGroup", QStringLiteral("tabs"));
        row->setGeometry(10, y, 200, 30);
        y += 30 + rowGap;
    }
    (new QLabel(QStringLiteral("Тариф · Free"), &w))->setGeometry(10, y - rowGap + blockGap, 200, 30);
}

// The window owns the area and the area owns the content. The area is returned so that a case can
// add a policy or property before the window is shown.
QScrollArea* scrolling(QWidget& w, QWidget* content)
{
    auto* area = new QScrollArea(&w);
    area->setWidgetResizable(true);
    area->setWidget(content);
    // The 200 px height is what the cases are measured against: contents of 50 and 150 fit, one of
    // 500 does not.
    area->setGeometry(0, 0, 300, 200);
    return area;
}

} // namespace

// Blocks keep the distance their column asks for, rows of a group do not touch, and a
// scroll bar shows only where something would not fit.
TEST(LayoutCheck, GapsAndScrollBarsAreJudgedByWhatTheyLeaveTheUser)
{
    const ScopedAppLook look;
    using Rule = LayoutCheck::Rule;
    const QList<Case> cases{
        {"blocks 3 px apart in a column that wants 8", [](QWidget& w) { column(w, 3, 2); }, Rule::tooClose},
        {"blocks touching", [](QWidget& w) { column(w, 0, 2); }, Rule::tooClose},
        {"rows of one group touching", [](QWidget& w) { column(w, 8, 0); }, Rule::tooClose},
        {"blocks 8 px apart, rows 2 px apart", [](QWidget& w) { column(w, 8, 2); }, std::nullopt},
        {"side by side closer than the gap",
         [](QWidget& w) {
             // The first label ends at x = 60 and the second starts at 62, so 2 px remain where 8
             // are asked for.
             w.setProperty("layoutCheckMinimumGap", 8);
             (new QLabel(QStringLiteral("Зерб"), &w))->setGeometry(0, 0, 60, 20);
             (new QLabel(QStringLiteral("v0.8"), &w))->setGeometry(62, 0, 60, 20);
         },
         Rule::tooClose},
        {"close blocks where no gap is asked for",
         [](QWidget& w) {
             (new QLabel(QStringLiteral("Зерб"), &w))->setGeometry(0, 0, 60, 20);
             (new QLabel(QStringLiteral("v0.8"), &w))->setGeometry(0, 20, 60, 20);
         },
         std::nullopt},
        {"a scroll bar always on with nothing to scroll",
         [](QWidget& w) { scrolling(w, new ClaimsTall(50, 50))->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn); },
         Rule::needlessScrollBar},
        {"a scroll bar asked for by a minimum above what the content needs",
         [](QWidget& w) { scrolling(w, new ClaimsTall(50, 500)); }, Rule::needlessScrollBar},
        {"a scroll bar for a content taller than the view", [](QWidget& w) { scrolling(w, new ClaimsTall(500, 500)); },
         std::nullopt},
        {"no scroll bar for a content that fits", [](QWidget& w) { scrolling(w, new ClaimsTall(50, 50)); },
         std::nullopt},
        {"a column meant to fit that scrolls after all",
         [](QWidget& w) {
             // A 500 px content in a 200 px view earns its scroll bar, and without this property
             // the case would pass; the property turns any visible bar into a fault.
             scrolling(w, new ClaimsTall(500, 500))->setProperty("layoutCheckFitsWithoutScrolling", true);
         },
         Rule::needlessScrollBar},
        {"a column meant to fit that fits",
         [](QWidget& w) {
             scrolling(w, new ClaimsTall(150, 150))->setProperty("layoutCheckFitsWithoutScrolling", true);
         },
         std::nullopt},
    };
    expectRulesOf(cases);
}
