#include "ui/CappedColumnLayout.h"
#include "ui/ZerbKorvelTheme.h"
#include "mainwindow/RunsLabel.h"
#include "mainwindow/TabLabels.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QString kParagraph = QStringLiteral("Слова, которые ЗербКорвел должен узнавать: имена, термины, названия "
                                          "продуктов. Добавьте их сюда, и распознавание станет точнее с первой "
                                          "же диктовки, без обучения и без ожидания.");

// A 600-wide column holding `content` and a label under it.
struct Column {
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    explicit Column(QWidget* content)
    {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        layout->addWidget(new QLabel(QStringLiteral("под абзацем")));
        layout->addStretch(1);
        window.resize(600, 800);
        window.show();
        QCoreApplication::processEvents();
    }
};

} // namespace

// A capped wrapped label gets the height for its own width, and sits where it is asked to.
TEST(CappedColumnLayout, WrappedLabelGetsItsHeightAtItsOwnWidth)
{
    struct Case {
        Qt::Alignment alignment;
        int expectedX;
    };
    for (const Case& c : {Case{Qt::AlignHCenter, 160}, Case{Qt::AlignLeft, 0}}) {
        auto* label = new QLabel(kParagraph);
        label->setWordWrap(true);
        label->setFont(ZerbKorvelTheme::Typography::body(14));
        Column column(CappedColumnLayout::wrap(label, 280, c.alignment));
        EXPECT_EQ(label->width(), 280);
        EXPECT_EQ(label->x(), c.expectedX);
        EXPECT_GE(label->height(), label->heightForWidth(280)) << "the last line is cut";
    }
}

// In a narrow window the column gives the label what there is, not its cap.
TEST(CappedColumnLayout, NarrowerThanTheCapTakesTheWholeWidth)
{
    auto* label = new QLabel(kParagraph);
    label->setWordWrap(true);
    Column column(CappedColumnLayout::wrap(label, 900));
    EXPECT_EQ(label->width(), 600);
    EXPECT_GE(label->height(), label->heightForWidth(600));
}

// A runs label capped with a maximum width answers for the width it will get.
TEST(CappedColumnLayout, RunsLabelHonoursItsOwnCap)
{
    auto* label = new RunsLabel({{kParagraph, ZerbKorvelTheme::Typography::body(14), Qt::black}});
    label->setMaximumWidth(280);
    Column column(label);
    EXPECT_EQ(label->width(), 280);
    EXPECT_EQ(label->heightForWidth(600), label->heightForWidth(280));
    EXPECT_GE(label->height(), label->heightForWidth(280)) << "the last line is cut";
}
