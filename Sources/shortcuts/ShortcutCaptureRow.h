#pragma once

#include "shortcuts/QtKeyTranslation.h"
#include "shortcuts/ShortcutBinding.h"
#include "shortcuts/ShortcutCaptureFlag.h"
#include "shortcuts/ShortcutInputEvent.h"
#include "shortcuts/ShortcutInputState.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class LocalShortcutCaptureBackend;
class QLabel;
class QPushButton;
class ShortcutChoiceCard;

// The custom-shortcut row: shows the saved custom shortcut and records a new one from the
// keyboard. While it records, key presses build the candidate; Return, keypad Enter or
// Escape save a candidate, "Done" saves it, "Cancel" drops it.
class ShortcutCaptureRow final : public QWidget {
    Q_OBJECT
public:
    using BindingCallback = std::function<void(const ShortcutBinding&)>;

    ShortcutCaptureRow(std::optional<ShortcutBinding> savedBinding, bool isSelected, ShortcutCaptureFlag isCapturing,
                       BindingCallback onSelectSaved, BindingCallback onCapture,
                       QtKeyTranslation::NativeKeyTranslator translator = {}, QWidget* parent = nullptr);
    ~ShortcutCaptureRow() override;

    void setSavedBinding(const std::optional<ShortcutBinding>& binding);
    void setSelected(bool selected);

    void startCapture();
    void stopCapture(bool clearCaptureState);
    void finishCapture();
    void cancelCapture();

    bool isRecording() const { return m_captureBackend != nullptr; }
    const std::optional<ShortcutBinding>& currentBinding() const { return m_currentBinding; }
    QString displayedBindingName() const;
    bool displayedBindingUsesMonospace() const;
    QString displayedBindingSubtitle() const;
    // Redraws from the inputs and the recording state.
    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void handleInputEvent(const ShortcutInputEvent& event);
    void handleKeyDown(const CapturedKeyEvent& event);
    void cardClicked();
    bool capturingFlag() const { return m_isCapturing.get && m_isCapturing.get(); }

    std::optional<ShortcutBinding> m_savedBinding;
    bool m_isSelected = false;
    ShortcutCaptureFlag m_isCapturing;
    BindingCallback m_onSelectSaved;
    BindingCallback m_onCapture;
    QtKeyTranslation::NativeKeyTranslator m_translator;

    std::unique_ptr<LocalShortcutCaptureBackend> m_captureBackend;
    ShortcutInputState m_captureInputState;
    std::optional<ShortcutBinding> m_currentBinding;

    ShortcutChoiceCard* m_card;
    QPushButton* m_recordButton;
    QPushButton* m_cancelButton;
    QWidget* m_hint;
    QLabel* m_hintText;
};
