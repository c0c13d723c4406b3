/*
 * Builds two cards of toggles and mirrors the stored settings in them. The first two toggles write
 * straight to the defaults, while style learning goes through the application state, which also
 * says whether it is on. That answer decides whether the signal count row and its divider are
 * shown. refresh() rereads everything at the end of construction and after each change the state
 * announces.
 */
#include "settingssheet/ZerbCodingSection.h"

#include "app/AppState.h"
#include "platform/AppPaths.h"
#include "processing/StyleLearningService.h"
#include "settingssheet/BetaBadge.h"
#include "settingssheet/SettingsDivider.h"
#include "settingssheet/SettingsGroupCard.h"
#include "settingssheet/SettingsRow.h"
#include "settingssheet/SettingsToggle.h"
#include "settingssheet/StoredPreference.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

// Both references are used by the click handlers and refresh(), so the state and the defaults must
// outlive the section.
ZerbCodingSection::ZerbCodingSection(AppState& appState, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_defaults(defaults)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* coding = new SettingsGroupCard;
    m_variableRecognition = new SettingsToggle;
    m_variableRecognition->setObjectName(QStringLiteral("variableRecognitionToggle"));
    // Listening to clicked keeps writes to the user's own presses; the setChecked() calls in
    // refresh() do not emit it.
    connect(m_variableRecognition, &QAbstractButton::clicked, this, [this](bool on) {
        // The default passed here plays no part in writing. It matters in refresh(), where a
        // missing key reads as false for this toggle and as true for file tagging.
        StoredBool{m_defaults, variableRecognitionKey, false}.set(on);
    });
    coding->addChild(new SettingsRow(
        QStringLiteral("Распознавание имён переменных"),
        QStringLiteral("ЗербКорвел лучше понимает имена переменных в коде (VS Code, Cursor, Windsurf)."),
        m_variableRecognition));
    coding->addChild(new SettingsDivider);
    m_fileTagging = new SettingsToggle;
    m_fileTagging->setObjectName(QStringLiteral("fileTaggingToggle"));
    connect(m_fileTagging, &QAbstractButton::clicked, this, [this](bool on) {
        StoredBool{m_defaults, fileTaggingKey, true}.set(on);
    });
    coding->addChild(new SettingsRow(
        QStringLiteral("Тэги файлов в чате"),
        QStringLiteral("Автоматически вставляет имена открытых файлов (index.tsx, App.swift) при диктовке в IDE."),
        m_fileTagging));
    column->addWidget(coding);

    auto* heading = new QHBoxLayout;
    // The 6 on top adds to the column spacing of 16, which leaves 22 between the first card and
    // the heading.
    heading->setContentsMargins(0, 6, 0, 0);
    heading->setSpacing(8);
    QFont labFont = T::Typography::body(10.5, QFont::DemiBold);
    labFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    // The faded colour is computed once, from the palette the widget has during construction.
    heading->addWidget(ThemeLabel::plain(QStringLiteral("Лаборатория"), labFont,
                                         T::withOpacity(palette().color(QPalette::WindowText), 0.35)));
    heading->addWidget(new BetaBadge);
    heading->addStretch(1);
    column->addLayout(heading);

    auto* lab = new SettingsGroupCard;
    m_styleLearning = new SettingsToggle;
    m_styleLearning->setObjectName(QStringLiteral("styleLearningToggle"));
    // Goes through the state rather than StoredBool, and refresh() reads the value back from the
    // same place.
    connect(m_styleLearning, &QAbstractButton::clicked, this,
            [this](bool on) { m_appState.setStyleLearningEnabled(on); });
    lab->addChild(new SettingsRow(
        QStringLiteral("Учиться на правках"),
        QStringLiteral("ЗербКорвел будет копить пары «сырой текст → результат» по каждой категории. Со временем "
                       "появятся персональные подсказки. Сейчас просто собирает сигналы — без модели."),
        m_styleLearning));
    // Kept as a member because it must hide together with the count row; otherwise a line would
    // remain below the last visible row.
    m_countDivider = new SettingsDivider;
    lab->addChild(m_countDivider);
    // Created empty, since the number is filled in by refresh() only while learning is on.
    m_count = ThemeLabel::plain(QString(), QFontDatabase::systemFont(QFontDatabase::FixedFont),
                                T::withOpacity(palette().color(QPalette::WindowText), 0.6));
    m_count->setObjectName(QStringLiteral("signalCount"));
    // font() returns a constant reference, so the size is changed on a copy that is then set back.
    QFont countFont = m_count->font();
    T::Typography::setPixels(countFont, 13);
    m_count->setFont(countFont);
    // The folder shown in the subtitle is worked out once here; only the count at the trailing end
    // changes later.
    m_countRow =
        new SettingsRow(QStringLiteral("Собрано сигналов"),
                        QStringLiteral("Локально, в папке ") +
                            AppPaths::shownPath(AppPaths::applicationSupportBase() + QStringLiteral("/ZerbKorvel")) +
                            QStringLiteral("."),
                        m_count);
    m_countRow->setObjectName(QStringLiteral("signalCountRow"));
    lab->addChild(m_countRow);
    column->addWidget(lab);
    // The stretch takes the spare height, so the cards stay at the top of a tall sheet.
    column->addStretch(1);

    // Any published change of the state redraws the section, and so reads the count anew: a
    // dictation that added a signal shows in it. The state announces a change before it
    // stores it, so the redraw waits for the next turn of the event loop.
    connect(&m_appState, &AppState::objectWillChange, this, &ZerbCodingSection::refresh, Qt::QueuedConnection);
    // Must follow the creation of all the widgets, because refresh() uses them without null
    // checks.
    refresh();
}

// Can be called any number of times: it copies stored values into the widgets and writes nothing
// back to the defaults or the state.
void ZerbCodingSection::refresh()
{
    m_variableRecognition->setChecked(StoredBool{m_defaults, variableRecognitionKey, false}.value());
    m_fileTagging->setChecked(StoredBool{m_defaults, fileTaggingKey, true}.value());
    // Read once, so the toggle, the divider, the row and the decision to fetch the count all agree
    // within one pass.
    const bool learning = m_appState.styleLearningEnabled();
    m_styleLearning->setChecked(learning);
    // With learning off the label keeps its last number, but hidden; switching it on shows the row
    // and fetches a new count in the same pass.
    m_countDivider->setVisible(learning);
    m_countRow->setVisible(learning);
    // Read only while the row is shown: the count is read from the file each time.
    if (learning)
        m_count->setText(QString::number(StyleLearningService::shared().signalCount()));
}
