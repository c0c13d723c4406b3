/*
 * Keeps three things in step: the text in the editor, what is derived from it, and the suggestions
 * held by AppState. Each edit runs refreshEntries, which redraws both counts and the chips from
 * the editor's text, saved or not. The stored vocabulary changes by two ways here: save writes the
 * editor's entries, and accepting a suggestion changes AppState first and then reloads the editor
 * from it. The suggestions are drawn by rebuild alone, which leaves the editor untouched, so typed
 * text survives a redraw of the list.
 */
#include "mainwindow/DictionaryTabView.h"

#include "app/AppState.h"
#include "mainwindow/HomeSummary.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "mainwindow/CardFrame.h"
#include "mainwindow/FadingRule.h"
#include "ui/FlowLayout.h"
#include "mainwindow/MainWindowText.h"
#include "mainwindow/PlainButton.h"
#include "mainwindow/RunsLabel.h"
#include "mainwindow/ShrinkingLabel.h"
#include "mainwindow/TabLabels.h"
#include "mainwindow/TabTextRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;
using namespace MainWindowWidgets;

namespace {
// The rule between two suggestions. It fixes only its height and takes its width from the layout.
class Dashes : public QWidget {
public:
    Dashes() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // 70 dashes centred on the row, not fitted to it.
        QPainter p(this);
        // 556: 70 steps of 8, less the gap of 4 after the last dash.
        const int length = 70 * 8 - 4;
        // At a width of 656 the dashes start at 50. At 500 they start at -28, and the widget clips
        // them alike on both sides.
        const int x0 = (width() - length) / 2;
        for (int i = 0; i < 70; ++i)
            p.fillRect(QRect(x0 + i * 8, 0, 4, 1), T::hair());
    }
};
} // namespace

// Builds the fixed part of the tab once. The labels, the chip layout and the suggestion layout
// must exist before the calls at the end, since refreshEntries and rebuild write into them.
DictionaryTabView::DictionaryTabView(AppState& appState, QWidget* parent) : TabView(appState, parent)
{
    auto* col = scrollingColumn(this, 28);

    auto* header = new QVBoxLayout;
    header->setSpacing(14);
    auto* eyebrow = new QHBoxLayout;
    eyebrow->setSpacing(12);
    eyebrow->addWidget(eyebrowLabel(QStringLiteral("ЛЕКСИКОН · ИМЕНА И ТЕРМИНЫ")));
    eyebrow->addWidget(fadingRule(200), 1);
    eyebrow->addStretch();
    m_headerCount = label(QString(), T::Typography::mono(11), T::muted(), 1.6);
    m_headerCount->setObjectName(QStringLiteral("headerWordCount"));
    eyebrow->addWidget(m_headerCount);
    header->addLayout(eyebrow);
    header->addWidget(tabTitle(QStringLiteral("Свой "), QStringLiteral("словарь.")));
    auto* paragraph = tabLead(QStringLiteral("Имена, бренды и термины, которые ЗербКорвел сохранит при "
                                             "обработке. Разделяй запятыми, переносами строк или точкой с "
                                             "запятой."),
                              580);
    header->addWidget(paragraph);
    col->addLayout(header);

    // Left empty here to hold the place between header and editor; rebuild fills and clears it
    // without touching its neighbours.
    m_suggestions = new QVBoxLayout;
    m_suggestions->setSpacing(14);
    col->addLayout(m_suggestions);

    auto* editorSection = new QVBoxLayout;
    editorSection->setSpacing(12);
    editorSection->addWidget(label(QStringLiteral("ВВЕДИ СЛОВА ВРУЧНУЮ"), T::Typography::mono(10), T::muted(), 2.2));
    auto* box = new CardFrame({T::paper(), T::paper(), T::hair(), 1, 14});
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 14, 14, 14);
    m_editor = new QPlainTextEdit;
    m_editor->setObjectName(QStringLiteral("vocabularyEditor"));
    m_editor->setTabChangesFocus(true); // a list of terms has no use for a tab; Tab leaves it
    m_editor->setFont(T::Typography::mono(13));
    m_editor->setFrameShape(QFrame::NoFrame);
    // 28 is the box's top and bottom margins of 14 each, so the box with its editor comes to at
    // least 180.
    m_editor->setMinimumHeight(180 - 28);
    m_editor->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(css(T::ink())));
    boxLayout->addWidget(m_editor);
    editorSection->addWidget(box);
    auto* footer = new QHBoxLayout;
    m_editorCount = label(QString(), T::Typography::mono(11), T::muted(), 1.4);
    m_editorCount->setObjectName(QStringLiteral("editorWordCount"));
    footer->addWidget(m_editorCount);
    footer->addStretch();
    auto* saveButton = plainButton(QStringLiteral("Сохранить"), QString::fromLatin1(SymbolNames::arrowRight),
                                   T::Typography::body(13, QFont::Medium), QColor::fromRgbF(0.961f, 0.937f, 0.878f),
                                   QStringLiteral("background: %1; border: none; border-radius: 10px; "
                                                  "padding: 9px 16px;")
                                       .arg(css(T::ink())));
    // Reversed direction puts the icon after the text, so the arrow stands at the right end.
    saveButton->setLayoutDirection(Qt::RightToLeft);
    saveButton->setObjectName(QStringLiteral("saveVocabulary"));
    connect(saveButton, &QPushButton::clicked, this, &DictionaryTabView::save);
    footer->addWidget(saveButton);
    editorSection->addLayout(footer);
    col->addLayout(editorSection);

    // Heading and chips share one widget, so that refreshEntries can hide them together.
    m_preview = new QWidget;
    m_preview->setObjectName(QStringLiteral("vocabularyPreview"));
    auto* previewCol = new QVBoxLayout(m_preview);
    previewCol->setContentsMargins(0, 0, 0, 0);
    previewCol->setSpacing(10);
    previewCol->addWidget(label(QStringLiteral("ПРЕДПРОСЛУШКА"), T::Typography::mono(10), T::muted(), 2.2));
    auto* chipsHost = new QWidget;
    m_chips = new FlowLayout(7, chipsHost);
    previewCol->addWidget(chipsHost);
    col->addWidget(m_preview);
    col->addStretch();

    // Filled once per visit from the stored vocabulary; after that only typing and Add
    // change the editor.
    m_editor->setPlainText(m_appState.customVocabulary());
    // Connected after the first fill, which therefore does not run the slot; the direct call below
    // does that work once, for an empty vocabulary too.
    connect(m_editor, &QPlainTextEdit::textChanged, this, &DictionaryTabView::refreshEntries);
    refreshEntries();
    drawInitially();
}

// Works from the live text, not the stored vocabulary, so the counts and chips show what save
// would take up. Every chip is thrown away and made anew at each change, so nothing should keep a
// pointer to one.
void DictionaryTabView::refreshEntries()
{
    const QStringList entries = TabTextRules::vocabularyEntries(m_editor->toPlainText());
    m_headerCount->setText(HomeSummary::words(int(entries.size())));
    m_editorCount->setText(HomeSummary::words(int(entries.size())));
    clearLayout(m_chips);
    for (const QString& entry : entries) {
        auto* chip = new CardFrame({T::withOpacity(T::terracotta(), 0.10), T::withOpacity(T::terracotta(), 0.10),
                                    T::withOpacity(T::terracotta(), 0.25), 1, 0, false, true});
        chip->setObjectName(QStringLiteral("vocabularyChip"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(12, 6, 12, 6);
        row->addWidget(label(entry, T::Typography::body(12.5, QFont::Medium), T::ink2()));
        m_chips->addWidget(chip);
        // A child added to a parent already on screen stays hidden until it is shown. This comes
        // after the chip has joined the layout: shown while it had no parent, it would open as a
        // window.
        chip->show();
    }
    // With no entries the heading goes too, rather than standing over an empty space.
    m_preview->setVisible(!entries.isEmpty());
}

// Only the stored value is put in its saved form. The editor keeps the text as typed until it is
// next filled from the store.
void DictionaryTabView::save()
{
    m_appState.setCustomVocabulary(TabTextRules::savedVocabulary(m_editor->toPlainText()));
}

// Names the suggestions alone, the one piece of state that rebuild draws from. The editor, the
// counts and the chips are kept up by refreshEntries instead.
ShownInputs DictionaryTabView::shownInputs() const
{
    return ShownInputs() << m_appState.vocabularySuggestions();
}

// Clears the whole section before drawing, so repeated calls do not pile up rows. With no
// suggestions it stops there, leaving neither heading nor card.
void DictionaryTabView::rebuild()
{
    clearLayout(m_suggestions);
    const QList<VocabularySuggestion>& suggestions = m_appState.vocabularySuggestions();
    if (suggestions.isEmpty())
        return;
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(label(QStringLiteral("ПОДСКАЗКИ ОТ ЗЕРБКОРВЕЛА"), T::Typography::mono(10), T::muted(), 2.2));
    auto* pill = new CardFrame({T::withOpacity(T::terracotta(), 0.14), T::withOpacity(T::terracotta(), 0.14),
                                Qt::transparent, 0, 0, false, true});
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(7, 2, 7, 2);
    auto* count = label(QString::number(suggestions.size()), T::Typography::mono(10.5), T::terracottaDeep());
    count->setObjectName(QStringLiteral("suggestionCount"));
    pillRow->addWidget(count);
    head->addWidget(pill);
    head->addStretch();
    m_suggestions->addLayout(head);
    m_suggestions->addWidget(new RunsLabel({{QStringLiteral("ЗербКорвел заметил эти слова в твоих диктовках. Добавь "
                                                            "нужные — будут писаться правильно. Скрытые больше не "
                                                            "предложит."),
                                             T::Typography::body(12.5), T::warm()}},
                                           2));
    auto* card = new CardFrame(CardFrame::standard(16));
    card->setObjectName(QStringLiteral("suggestionList"));
    auto* rows = new QVBoxLayout(card);
    // No margins here, so the dashes can run the full width of the card; each row brings its own
    // padding.
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (qsizetype i = 0; i < suggestions.size(); ++i) {
        const VocabularySuggestion& s = suggestions[i];
        auto* rowWidget = new QWidget;
        rowWidget->setObjectName(QStringLiteral("suggestionRow"));
        rowWidget->setProperty("term", s.term);
        auto* rowCol = new QVBoxLayout(rowWidget);
        rowCol->setContentsMargins(0, 0, 0, 0);
        rowCol->setSpacing(0);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(s.term, T::Typography::display(16, QFont::Medium), T::ink()));
        // The source keeps to one line: a long one is cut with "…" rather than widening the
        // list, and its line breaks show as spaces.
        QString sourceLine = s.source;
        // The pair goes first, so that a Windows line break gives one space and not two; lone
        // breaks of either kind follow.
        sourceLine.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
        sourceLine.replace(QLatin1Char('\r'), QLatin1Char(' '));
        auto* source = new ShrinkingLabel(sourceLine, tracked(T::Typography::mono(10.5), 0.6), 1.0);
        source->setObjectName(QStringLiteral("suggestionSource"));
        ThemeLabel::setTextColour(source, T::muted());
        // Ignored makes the layout disregard the width the text would like, so a long source
        // cannot push the buttons aside. The stretch on the texts column then gives the label the
        // room that is left.
        source->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        texts->addWidget(source);
        row->addLayout(texts, 1);
        auto* add = plainButton(
            QStringLiteral("Добавить"), QString::fromLatin1(SymbolNames::plus), T::Typography::body(12, QFont::Medium),
            T::terracottaDeep(),
            QStringLiteral("background: %1; border: 1px solid %2; border-radius: 14px; "
                           "padding: 6px 12px;")
                .arg(css(T::withOpacity(T::terracotta(), 0.10)), css(T::withOpacity(T::terracotta(), 0.30))));
        add->setObjectName(QStringLiteral("acceptSuggestion"));
        // Both handlers capture this copy. A click comes long after the loop, when the list
        // element behind the reference may be gone.
        const QString term = s.term;
        connect(add, &QPushButton::clicked, this, [this, term] {
            m_appState.acceptVocabularySuggestion(term);
            // The editor shows what is stored now; unsaved text gives way.
            m_editor->setPlainText(m_appState.customVocabulary());
        });
        row->addWidget(add);
        auto* hide =
            plainButton(QString(), QString::fromLatin1(SymbolNames::xmark), T::Typography::body(10), T::muted(),
                        QStringLiteral("background: %1; border: 1px solid %2; border-radius: 13px;")
                            .arg(css(T::paper()), css(T::hair())));
        hide->setObjectName(QStringLiteral("dismissSuggestion"));
        hide->setToolTip(QStringLiteral("Скрыть из подсказок"));
        // A side of 26 with the style's radius of 13 makes the button a circle.
        hide->setFixedSize(26, 26);
        // Unlike Add, this does not reload the editor, so unsaved text stays.
        connect(hide, &QPushButton::clicked, this, [this, term] { m_appState.dismissVocabularySuggestion(term); });
        row->addWidget(hide);
        rowCol->addLayout(row);
        // Only between rows: of three suggestions, the first two get a rule beneath them and the
        // last none.
        if (i < suggestions.size() - 1)
            rowCol->addWidget(new Dashes);
        rows->addWidget(rowWidget);
    }
    m_suggestions->addWidget(card);
}
