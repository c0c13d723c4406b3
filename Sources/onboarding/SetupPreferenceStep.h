#pragma once

#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QGraphicsOpacityEffect;
class OverlayStyleOptionRow;
class SetupView;

// One preference of the first-run view on a page of its own: the step header above one
// block of controls. Edit mode, launch at login and the overlay style are stored the
// moment a control changes; the vocabulary edits the view's copy, which the view stores
// when the user leaves the step through its save action. Redraws with the view.
class SetupPreferenceStep final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { vocabulary, commandMode, launchAtLogin, overlayStyle };

    SetupPreferenceStep(Kind kind, SetupView& view, QWidget* parent = nullptr);
    Kind kind() const { return m_kind; }
    void refresh();

    // The controls, for the owner's keyboard focus and for tests.
    QPlainTextEdit* vocabularyEditor() const { return m_vocabulary; }
    QCheckBox* commandModeToggle() const { return m_commandModeToggle; }
    QAbstractButton* styleSegment(int index) const { return m_styleSegments[index]; }
    QWidget* explanationGroup() const { return m_explanation; }
    QLabel* automaticExplanation() const { return m_automaticText; }
    QWidget* manualExplanation() const { return m_manualBox; }
    QComboBox* modifierPicker() const { return m_modifierPicker; }
    QWidget* validationLine() const { return m_validationLine; }
    QLabel* validationText() const { return m_validationText; }
    qreal explanationOpacity() const;
    QCheckBox* launchAtLoginToggle() const { return m_launchAtLogin; }
    OverlayStyleOptionRow* overlayRow(int index) const { return m_overlayRows[index]; }

private:
    QWidget* buildVocabulary();
    QWidget* buildCommandMode();
    QWidget* buildLaunchAtLogin();
    QWidget* buildOverlayStyle();

    Kind m_kind;
    SetupView& m_view;
    QPlainTextEdit* m_vocabulary = nullptr;
    QCheckBox* m_commandModeToggle = nullptr;
    QAbstractButton* m_styleSegments[2] = {nullptr, nullptr};
    QWidget* m_explanation = nullptr;
    QGraphicsOpacityEffect* m_explanationOpacity = nullptr;
    QLabel* m_automaticText = nullptr;
    QWidget* m_manualBox = nullptr;
    QComboBox* m_modifierPicker = nullptr;
    QWidget* m_validationLine = nullptr;
    QLabel* m_validationText = nullptr;
    QCheckBox* m_launchAtLogin = nullptr;
    OverlayStyleOptionRow* m_overlayRows[2] = {nullptr, nullptr};
    bool m_updating = false;
};
