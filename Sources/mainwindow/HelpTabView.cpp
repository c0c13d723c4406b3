/*
 * Builds the help page in two parts with different lifetimes. The constructor lays out the header
 * and the link buttons once, with an empty card column between them. The rebuild then fills that
 * column with four cards, and can do so again without touching the rest of the page. The web links
 * go out through the environment object, which must outlive the view, while the shortcut name
 * comes from the app state.
 */
#include "mainwindow/HelpTabView.h"

#include "app/AppState.h"
#include "history/PipelineHistoryStore.h"
#include "mainwindow/CardFrame.h"
#include "mainwindow/FadingRule.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "mainwindow/PlainButton.h"
#include "mainwindow/RunsLabel.h"
#include "mainwindow/TabLayout.h"
#include "platform/AppPaths.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;
using namespace MainWindowWidgets;

namespace {

// Puts three columns in one row: the index at a fixed width of 26, an icon badge of 42 by 42, and
// the texts, which take all remaining width. The fixed widths make the titles of all cards start
// at the same x. The index also goes into the object name, so it has to differ between cards.
QWidget* helpCard(const QString& index, const QString& icon, const QString& title, const QString& text)
{
    auto* card = new CardFrame(CardFrame::standard(16));
    card->setObjectName(QStringLiteral("helpCard_") + index);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(18);
    auto* number = label(index, T::Typography::mono(11), T::muted(), 1.6);
    number->setFixedWidth(26);
    // The small top margin lowers the index, because its font is smaller than that of the title it
    // stands beside.
    number->setContentsMargins(0, 4, 0, 0);
    row->addWidget(number, 0, Qt::AlignTop);
    auto* badge = new CardFrame(
        {T::withOpacity(T::terracotta(), 0.1), T::withOpacity(T::terracotta(), 0.1), Qt::transparent, 0, 10});
    badge->setFixedSize(42, 42);
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(symbol(icon, 15, T::terracottaDeep()), 0, Qt::AlignCenter);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(label(title, T::Typography::display(18, QFont::Medium), T::ink()));
    auto* body = new RunsLabel({{text, T::Typography::body(13), T::warm()}}, 3);
    body->setObjectName(QStringLiteral("helpCardText"));
    texts->addWidget(body);
    row->addLayout(texts, 1);
    return card;
}

// The primary button is filled with the ink colour and has light text; the other one is paper with
// a hair border. The primary keeps a transparent 1px border instead of none, so both buttons have
// the same outer size.
QPushButton* helpButton(const QString& title, const QString& icon, bool primary)
{
    const QColor fg = primary ? QColor::fromRgbF(0.961f, 0.937f, 0.878f) : T::ink2();
    return plainButton(
        title, icon, T::Typography::body(13, QFont::Medium), fg,
        QStringLiteral("background: %1; border: 1px solid %2; border-radius: 10px; padding: 10px 16px;")
            .arg(css(primary ? T::ink() : T::paper()), primary ? QStringLiteral("transparent") : css(T::hair())));
}
} // namespace

HelpTabView::HelpTabView(AppState& appState, MainWindowEnvironment& environment, QWidget* parent)
    : TabView(appState, parent), m_environment(environment)
{
    auto* col = scrollingColumn(this, 28);

    auto* header = new QVBoxLayout;
    header->setSpacing(14);
    auto* eyebrow = new QHBoxLayout;
    eyebrow->setSpacing(12);
    eyebrow->addWidget(eyebrowLabel(QStringLiteral("СПРАВОЧНИК · ИЗДАНИЕ ПЕРВОЕ")));
    eyebrow->addWidget(fadingRule(220), 1);
    eyebrow->addStretch();
    header->addLayout(eyebrow);
    header->addWidget(tabTitle(QStringLiteral("Короткий "), QStringLiteral("ликбез.")));
    auto* subtitle = tabLead(QStringLiteral("Базовые сценарии работы с ЗербКорвелом, частые вопросы и ссылки "
                                            "на исходники."),
                             580);
    header->addWidget(subtitle);
    col->addLayout(header);

    // Only this column is refilled later. It is added between the header and the links, which
    // fixes the place of the cards however often they are replaced.
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(12);
    col->addLayout(m_cards);

    auto* links = new QHBoxLayout;
    links->setContentsMargins(0, 4, 0, 0);
    links->setSpacing(12);
    auto* github = helpButton(QStringLiteral("GitHub"),
                              QString::fromLatin1(SymbolNames::chevronLeftForwardslashChevronRight), false);
    github->setObjectName(QStringLiteral("githubLink"));
    // The address is asked for at the click, and the view is the context object, so the connection
    // ends when the view is destroyed.
    connect(github, &QPushButton::clicked, this,
            [this] { m_environment.openWebPage(MainWindowEnvironment::repositoryURL()); });
    links->addWidget(github);
    auto* issues = helpButton(QStringLiteral("Сообщить о проблеме"),
                              QString::fromLatin1(SymbolNames::exclamationmarkBubble), true);
    issues->setObjectName(QStringLiteral("issuesLink"));
    connect(issues, &QPushButton::clicked, this,
            [this] { m_environment.openWebPage(MainWindowEnvironment::issuesURL()); });
    links->addWidget(issues);
    links->addStretch();
    col->addLayout(links);
    col->addStretch();
    // Comes last because rebuild() works on m_cards, which has to exist by then.
    drawInitially();
}

ShownInputs HelpTabView::shownInputs() const
{
    // The shortcut's display name is the one value from the app state that the cards contain. If a
    // card starts to use another one, add it here as well.
    return ShownInputs() << m_appState.shortcutPreferences().holdShortcut().displayName();
}

void HelpTabView::rebuild()
{
    // The old cards go first; without this a second rebuild would append four more below them.
    clearLayout(m_cards);
    m_cards->addWidget(helpCard(
        QStringLiteral("01"), QString::fromLatin1(SymbolNames::mic), QStringLiteral("Как диктовать"),
        QStringLiteral("Удержи ") + m_appState.shortcutPreferences().holdShortcut().displayName() +
            QStringLiteral(" → говори → отпусти. Текст автоматически появится там, где сейчас курсор. В режиме "
                           "переключения — нажми один раз чтобы начать, и ещё раз чтобы остановить.")));
    m_cards->addWidget(helpCard(QStringLiteral("02"), QString::fromLatin1(SymbolNames::wandAndStars),
                                QStringLiteral("Режим редактирования"),
                                QStringLiteral("Выдели текст в любом приложении, удержи сочетание, скажи «сделай "
                                               "формальнее» или «перепиши коротко» — ЗербКорвел заменит выделенный "
                                               "фрагмент по голосовой команде.")));
    // The folder in this text is taken from the history store rather than written out, so the
    // privacy card names the same default folder as the store does.
    m_cards->addWidget(helpCard(QStringLiteral("03"), QString::fromLatin1(SymbolNames::lockShield),
                                QStringLiteral("Приватность"),
                                QStringLiteral("У ЗербКорвела нет своих серверов. Голос идёт только в выбранного тобой "
                                               "провайдера распознавания. История диктовок хранится локально, в "
                                               "папке ") +
                                    AppPaths::shownPath(PipelineHistoryStore::defaultFolder()) + QStringLiteral(".")));
    m_cards->addWidget(helpCard(QStringLiteral("04"), QString::fromLatin1(SymbolNames::book),
                                QStringLiteral("Свой словарь"),
                                QStringLiteral("Добавь имена, бренды и термины во вкладку «Словарь» — ЗербКорвел "
                                               "сохранит их при чистке текста и не превратит «Тирмаль» в "
                                               "«тирмаль».")));
}
