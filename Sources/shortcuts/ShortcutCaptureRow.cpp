/*
 * Lets the user pick the saved custom shortcut or record a new one. Starting a capture creates a
 * backend whose two callbacks feed the row: input events keep the set of held modifiers current
 * and can make a modifier key the candidate, while key-down events combine an ordinary key with
 * that set or save the candidate. The candidate lives in m_currentBinding until finishing hands it
 * to the owner or cancelling drops it, and both endings go through stopCapture. Two things mark a
 * recording: the backend's existence steers the actions, and the owner's flag steers what is
 * drawn.
 */
#include "shortcuts/ShortcutCaptureRow.h"

#include "shortcuts/LocalShortcutCaptureBackend.h"
#include "shortcuts/ShortcutChoiceCard.h"
#include "shortcuts/ShortcutMatcher.h"
#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QColor hintBlue(0x0a, 0x84, 0xff);
}

ShortcutCaptureRow::ShortcutCaptureRow(std::optional<ShortcutBinding> savedBinding, bool isSelected,
                                       ShortcutCaptureFlag isCapturing, BindingCallback onSelectSaved,
                                       BindingCallback onCapture, QtKeyTranslation::NativeKeyTranslator translator,
                                       QWidget* parent)
    : QWidget(parent), m_savedBinding(std::move(savedBinding)), m_isSelected(isSelected),
      m_isCapturing(std::move(isCapturing)), m_onSelectSaved(std::move(onSelectSaved)),
      m_onCapture(std::move(onCapture)), m_translator(std::move(translator)), m_card(new ShortcutChoiceCard(this)),
      m_recordButton(new QPushButton(this)), m_cancelButton(new QPushButton(QStringLiteral("Cancel"), this)),
      m_hint(new QWidget(this)), m_hintText(new QLabel(m_hint))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(m_card, 1);
    row->addWidget(m_recordButton);
    row->addWidget(m_cancelButton);
    column->addLayout(row);

    auto* hintLayout = new QHBoxLayout(m_hint);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    auto* hintIcon = new QLabel(m_hint);
    hintIcon->setPixmap(QPixmap::fromImage(SymbolIcons::image(SymbolNames::keyboard, 16, hintBlue)));
    hintLayout->addWidget(hintIcon);
    hintLayout->addWidget(m_hintText, 1);
    m_hintText->setTextFormat(Qt::PlainText);
    m_hintText->setFont(ZerbKorvelTheme::Typography::body(12, QFont::DemiBold));
    ThemeLabel::setTextColour(m_hintText, hintBlue);
    column->addWidget(m_hint);

    m_card->setObjectName(QStringLiteral("captureCard"));
    m_recordButton->setObjectName(QStringLiteral("recordButton"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setFlat(true);
    m_hint->setObjectName(QStringLiteral("captureHint"));
    m_hintText->setObjectName(QStringLiteral("captureHintText"));
    // Reached by Tab like any control: while recording, the recorder takes every key press
    // before the focused button sees it.
    KeyboardFocus::makeFocusable(*m_recordButton);
    KeyboardFocus::makeFocusable(*m_cancelButton);

    connect(m_card, &ShortcutChoiceCard::clicked, this, [this] { cardClicked(); });
    connect(m_recordButton, &QPushButton::clicked, this, [this] {
        // One button both starts and finishes a recording, so the choice is made at click time
        // from whether a backend exists.
        if (isRecording())
            finishCapture();
        else
            startCapture();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelCapture(); });
    // Fills in the texts and sets the visibility of the Cancel button and the hint, which are not
    // set up above.
    refresh();
}

ShortcutCaptureRow::~ShortcutCaptureRow()
{
    // The backend's callbacks hold a raw pointer to this row, so it is stopped before the members
    // go away. This also calls the owner's flag setter, which must still be callable when the row
    // is destroyed.
    if (m_captureBackend)
        stopCapture(true);
}

void ShortcutCaptureRow::setSavedBinding(const std::optional<ShortcutBinding>& binding)
{
    // Leaves a running capture alone; its candidate keeps precedence in the displayed name.
    m_savedBinding = binding;
    refresh();
}

void ShortcutCaptureRow::setSelected(bool selected)
{
    m_isSelected = selected;
    refresh();
}

QString ShortcutCaptureRow::displayedBindingName() const
{
    // A fresh candidate hides the saved shortcut until the capture ends.
    if (m_currentBinding)
        return m_currentBinding->displayName();
    if (m_savedBinding)
        return m_savedBinding->displayName();
    return QStringLiteral("Custom Shortcut");
}

bool ShortcutCaptureRow::displayedBindingUsesMonospace() const
{
    return m_currentBinding.has_value() || m_savedBinding.has_value();
}

QString ShortcutCaptureRow::displayedBindingSubtitle() const
{
    if (capturingFlag())
        return m_currentBinding ? QStringLiteral("Recorded shortcut") : QStringLiteral("Recording shortcut…");
    return m_savedBinding ? QStringLiteral("Saved custom shortcut") : QStringLiteral("Record any key combo.");
}

void ShortcutCaptureRow::refresh()
{
    const bool recording = capturingFlag();
    m_card->setTitle(displayedBindingName());
    m_card->setSubtitle(displayedBindingSubtitle());
    m_card->setTitleUsesMonospace(displayedBindingUsesMonospace());
    m_card->setSelected(m_isSelected);
    // Selection wins over the rest; an unselected card shows a plain circle when there is
    // something saved to select and a plus when there is not.
    m_card->setSymbol(m_isSelected ? SymbolNames::checkmarkCircleFill
                                   : (m_savedBinding ? SymbolNames::circle : SymbolNames::plusCircle));
    // With the card disabled, a click cannot select the saved shortcut in the middle of a
    // recording.
    m_card->setEnabled(!recording);
    m_recordButton->setText(recording ? QStringLiteral("Done") : QStringLiteral("Record…"));
    m_cancelButton->setVisible(recording);
    m_hint->setVisible(recording);
    m_hintText->setText(m_currentBinding ? QStringLiteral("Press Esc or Enter to save.")
                                         : QStringLiteral("Press and hold the shortcut you want."));
}

void ShortcutCaptureRow::startCapture()
{
    // Ends any earlier capture first. Passing false leaves the owner's flag untouched, so a
    // restart does not switch it off and on again.
    stopCapture(false);
    // Must come before the refresh at the end, which reads the flag back to choose the recording
    // look.
    if (m_isCapturing.set)
        m_isCapturing.set(true);
    m_captureInputState = {};
    m_currentBinding.reset();
    auto backend = std::make_unique<LocalShortcutCaptureBackend>(m_translator);
    // Both callbacks are in place before start(), so the first event already finds its handler.
    backend->onInputEvent = [this](const ShortcutInputEvent& e) { handleInputEvent(e); };
    backend->onKeyDownEvent = [this](const CapturedKeyEvent& e) { handleKeyDown(e); };
    backend->start();
    m_captureBackend = std::move(backend);
    refresh();
}

void ShortcutCaptureRow::stopCapture(bool clearCaptureState)
{
    if (m_captureBackend) {
        // Stopped first, then released and deleted from the event loop. The pointer is null at
        // once, so isRecording() turns false here and a nested call does not stop the backend
        // twice.
        m_captureBackend->stop();
        // The backend may be inside one of its callbacks right now.
        m_captureBackend.release()->deleteLater();
    }
    m_captureInputState = {};
    m_currentBinding.reset();
    if (clearCaptureState && m_isCapturing.set)
        m_isCapturing.set(false);
    // Runs after the flag is cleared, so the row is drawn in its idle state.
    refresh();
}

void ShortcutCaptureRow::finishCapture()
{
    // "Done" with nothing recorded counts as a cancel, and the owner receives no binding.
    if (!m_currentBinding) {
        cancelCapture();
        return;
    }
    // A copy, because the callback may lead the owner back into this row, and stopCapture would
    // reset the member while the callback still holds a reference to it.
    const ShortcutBinding candidate = *m_currentBinding;
    if (m_onCapture)
        m_onCapture(candidate);
    stopCapture(true);
}

void ShortcutCaptureRow::cancelCapture()
{
    stopCapture(true);
}

void ShortcutCaptureRow::cardClicked()
{
    // With a saved shortcut a click selects it; without one there is nothing to select, so the
    // click starts recording.
    if (m_savedBinding) {
        if (m_onSelectSaved)
            m_onSelectSaved(*m_savedBinding);
    } else if (!isRecording()) {
        startCapture();
    }
}

void ShortcutCaptureRow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hiding the row drops the candidate. The check keeps a row that is not recording from
    // clearing the owner's flag.
    if (m_captureBackend)
        stopCapture(true);
}

void ShortcutCaptureRow::handleInputEvent(const ShortcutInputEvent& event)
{
    // The matcher only keeps track of the held keys here; nothing is bound.
    m_captureInputState =
        ShortcutMatcher::reduce(m_captureInputState, event, ShortcutConfiguration::disabled()).state;
    if (event.type != ShortcutInputEvent::Type::modifierChanged)
        return;
    // The state was updated just above, so the held set already includes this change. When no
    // binding results, the previous candidate stays.
    if (auto binding = ShortcutBinding::fromModifierKeyCode(event.keyCode, m_captureInputState.pressedModifierKeyCodes,
                                                            true)) {
        m_currentBinding = binding;
        refresh();
    }
}

void ShortcutCaptureRow::handleKeyDown(const CapturedKeyEvent& event)
{
    const bool saveKey = event.keyCode == VirtualKey::returnKey || event.keyCode == VirtualKey::keypadEnter
                         || event.keyCode == VirtualKey::escape;
    // Without a candidate a save key falls through and may itself be recorded: a first Escape can
    // become the candidate, and a second Escape then saves it.
    if (saveKey && m_currentBinding) {
        finishCapture();
        return;
    }
    // Modifier keys become candidates in handleInputEvent instead.
    if (ShortcutBinding::isModifierKeyCode(event.keyCode))
        return;
    // Relies on the held set kept by handleInputEvent, so a modifier has to be reported there
    // before the key it accompanies.
    if (auto binding = ShortcutBinding::from(event, m_captureInputState.pressedModifierKeyCodes)) {
        m_currentBinding = binding;
        refresh();
    }
}
