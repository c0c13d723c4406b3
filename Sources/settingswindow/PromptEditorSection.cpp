/*
 * Builds an editor whose text changes go through PromptOverridePolicy into AppState, by way of the
 * member pointers in m_binding. For display the data runs the other way: refresh() reads the
 * stored values back and sets the banner, the status and the reset button from them. load() has to
 * be called from outside, because the constructor leaves the editor empty. m_filling separates the
 * section's own fills from the user's typing.
 */
#include "settingswindow/PromptEditorSection.h"

#include "app/AppState.h"
#include "settingswindow/PromptFilledBox.h"
#include "settingswindow/PromptOverridePolicy.h"
#include "settingswindow/PromptTextEditor.h"
#include "settingswindow/PromptWidgets.h"
#include "settingswindow/SettingsCard.h"
#include "ui/SettingsStyle.h"
#include "ui/ZerbKorvelTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// `binding` is moved into m_binding before the body runs, so the body must read m_binding.
PromptEditorSection::PromptEditorSection(AppState& appState, PromptEditorBinding binding, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_binding(std::move(binding)),
      m_now([] { return QDateTime::currentDateTime(); })
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    QLabel* description = SettingsStyle::caption(m_binding.description, this);
    description->setObjectName(QStringLiteral("promptDescription"));
    layout->addWidget(description);

    // The updated-default banner.
    {
        QColor fill = ZerbKorvelTheme::accent();
        fill.setAlphaF(0.1);
        auto* banner = new PromptFilledBox(fill, 6, this);
        banner->setObjectName(QStringLiteral("updatedDefaultBanner"));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(8);
        const QFont font = SettingsStyle::caption(QFont::DemiBold);
        row->addWidget(SettingsStyle::symbol(QStringLiteral("arrow.triangle.2.circlepath"), QFontMetrics(font).height(),
                                             ZerbKorvelTheme::accent(), banner));
        row->addWidget(SettingsStyle::label(QStringLiteral("Доступен обновлённый системный промпт."), font, banner));
        row->addStretch(1);
        QPushButton* view = promptCaptionButton(QStringLiteral("View Default"), banner);
        view->setObjectName(QStringLiteral("viewDefaultButton"));
        // The button works as a toggle, so a second click closes the box again; the box's own Hide
        // button can only close it.
        connect(view, &QPushButton::clicked, this, [this] { setShowsDefaultPrompt(!m_showDefaultPrompt); });
        row->addWidget(view);
        QPushButton* toDefault = promptCaptionButton(QStringLiteral("Switch to Default"), banner);
        toDefault->setObjectName(QStringLiteral("switchToDefaultButton"));
        connect(toDefault, &QPushButton::clicked, this, &PromptEditorSection::resetToDefault);
        row->addWidget(toDefault);
        m_banner = banner;
        layout->addWidget(banner);
    }

    // The box with the built-in text.
    {
        auto* box = new PromptFilledBox(SettingsStyle::controlBackground(palette()), 6, this);
        box->setObjectName(QStringLiteral("defaultPromptBox"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(6);
        auto* header = new QHBoxLayout;
        header->addWidget(
            SettingsStyle::label(m_binding.defaultBoxHeading, SettingsStyle::caption(QFont::DemiBold), box));
        header->addStretch(1);
        QPushButton* hide = promptCaptionButton(QStringLiteral("Hide"), box);
        hide->setObjectName(QStringLiteral("hideDefaultButton"));
        connect(hide, &QPushButton::clicked, this, [this] { setShowsDefaultPrompt(false); });
        header->addWidget(hide);
        column->addLayout(header);
        QLabel* text = promptSelectableText(m_binding.builtInPrompt, SettingsStyle::monospacedCaption(),
                                            SettingsStyle::secondary(palette()), box);
        text->setObjectName(QStringLiteral("defaultPromptText"));
        column->addWidget(text);
        m_defaultBox = box;
        layout->addWidget(box);
    }

    m_editor = new PromptTextEditor(120, 200, this);
    m_editor->editor()->setObjectName(QStringLiteral("promptEditor"));
    // The signal also fires when the section itself replaces the text, which is why load() and
    // resetToDefault() set m_filling first.
    connect(m_editor->editor(), &QPlainTextEdit::textChanged, this, &PromptEditorSection::edited);
    layout->addWidget(m_editor);

    // The status row.
    {
        auto* row = new QHBoxLayout;
        // The status label is deleted and made anew when the state flips; this holder keeps its
        // place in the row and gives statusLabel() a stable widget to return.
        m_statusLabelHolder = new QWidget(this);
        m_statusLabelHolder->setObjectName(QStringLiteral("promptStatus"));
        m_statusLabelLayout = new QVBoxLayout(m_statusLabelHolder);
        m_statusLabelLayout->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_statusLabelHolder);
        row->addStretch(1);
        m_resetButton = promptCaptionButton(QStringLiteral("По умолчанию"), this);
        m_resetButton->setObjectName(QStringLiteral("resetToDefaultButton"));
        connect(m_resetButton, &QPushButton::clicked, this, &PromptEditorSection::resetToDefault);
        row->addWidget(m_resetButton);
        layout->addLayout(row);
    }

    // Outside changes of the stored values redraw once they are stored (the state
    // announces a change before storing it).
    connect(&appState, m_binding.promptChanged, this, [this] { m_queuedRefresh.request(); });
    // Neither signal reloads the editor: after an outside change the text on show stays until
    // load() or resetToDefault() replaces it.
    connect(&appState, m_binding.stampChanged, this, [this] { m_queuedRefresh.request(); });
    // This must come last, since refresh() uses the banner, the default box, the reset button and
    // the status layout without null checks.
    refresh();
}

// Reads the stored prompt as it is, so a stored text of spaces is shown as such and does not fall
// back to the built-in one.
void PromptEditorSection::load()
{
    const QString& stored = (m_appState.*m_binding.prompt)();
    const QString text = stored.isEmpty() ? m_binding.builtInPrompt : stored;
    // Only a different text is put in, so the cursor does not jump.
    if (editorText() != text) {
        // setPlainText() emits textChanged before it returns, so the flag needs to cover only this
        // call. Without it, loading a custom prompt stamped on an earlier day would stamp it today
        // and hide the banner.
        m_filling = true;
        m_editor->editor()->setPlainText(text);
        m_filling = false;
    }
    // Runs even when the text already matched, as the stored prompt or stamp may have changed
    // without it.
    refresh();
}

// The comparison is exact, unlike the policy's trimmed one: built-in text with an extra line break
// at the end is replaced too. Both setters run even when nothing is stored.
void PromptEditorSection::resetToDefault()
{
    // Keeps edited() out, so that the two clearing writes below are the only ones made.
    m_filling = true;
    if (editorText() != m_binding.builtInPrompt)
        m_editor->editor()->setPlainText(m_binding.builtInPrompt);
    m_filling = false;
    (m_appState.*m_binding.setPrompt)(QString());
    (m_appState.*m_binding.setStamp)(QString());
    refresh();
}

// Changes only what is on show; the stored values and the editor's text stay as they are.
void PromptEditorSection::setShowsDefaultPrompt(bool shown)
{
    m_showDefaultPrompt = shown;
    refresh();
}

QString PromptEditorSection::editorText() const
{
    return m_editor->editor()->toPlainText();
}

QPlainTextEdit* PromptEditorSection::editor() const
{
    return m_editor->editor();
}

// The result is compared with builtInDate as plain text, so both have to be in the same
// \"yyyy-MM-dd\" form.
QString PromptEditorSection::today() const
{
    return Iso8601DayFormatter::shared().string(m_now());
}

// Runs on each text change by the user. Typing one letter into the built-in text stores the whole
// text as a custom prompt with today's stamp; deleting that letter again clears both.
void PromptEditorSection::edited()
{
    if (m_filling)
        return;
    // Both writes are decided from the old stored values before either setter runs, so storing the
    // prompt cannot affect the decision about the stamp.
    const PromptOverridePolicy::Writes writes =
        PromptOverridePolicy::afterEdit(editorText(), m_binding.builtInPrompt, (m_appState.*m_binding.prompt)(),
                                        (m_appState.*m_binding.stamp)(), today());
    // This tests whether the optional is present, not whether its text is empty: a present empty
    // string is written and clears the stored prompt.
    if (writes.prompt)
        (m_appState.*m_binding.setPrompt)(*writes.prompt);
    if (writes.stamp)
        (m_appState.*m_binding.setStamp)(*writes.stamp);
    refresh();
}

// Brings the widgets in line with the stored values and m_showDefaultPrompt. It writes nothing to
// AppState, so it can be repeated freely, as happens when an edit refreshes directly and again
// through the queued request.
void PromptEditorSection::refresh()
{
    const QString& stored = (m_appState.*m_binding.prompt)();
    const bool custom = PromptOverridePolicy::isCustomInUse(stored);
    m_banner->setVisible(
        PromptOverridePolicy::isBuiltInNewer(stored, (m_appState.*m_binding.stamp)(), m_binding.builtInDate));
    m_defaultBox->setVisible(m_showDefaultPrompt);
    m_resetButton->setVisible(custom);
    // The label is rebuilt only the first time or when the state flips, not on each keystroke.
    // Deleting the old widget also takes it out of the layout, so the new one does not end up
    // below it.
    if (!m_statusLabel || m_statusShowsCustom != custom) {
        if (m_statusLabel)
            delete m_statusLabel;
        const QFont font = SettingsStyle::caption();
        m_statusLabel =
            custom ? SettingsStyle::symbolLabel(QStringLiteral("pencil"), QStringLiteral("Using custom prompt"),
                                                ZerbKorvelTheme::accent(), font, m_statusLabelHolder)
                   : SettingsStyle::symbolLabel(QStringLiteral("checkmark.circle"), QStringLiteral("Using default"),
                                                SettingsStyle::secondary(palette()), font, m_statusLabelHolder);
        m_statusLabelLayout->addWidget(m_statusLabel);
        m_statusShowsCustom = custom;
    }
}
