#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class SetupView;

// One permission step of the first-run view: the step header above a single row that
// shows the grant or a button asking for it. The accessibility and screen-recording steps
// re-read their grant once a second while on screen, so the row follows System Settings
// by itself; the microphone step changes only when its request answers.
class SetupPermissionStep final : public QWidget {
public:
    enum class Kind { microphone, accessibility, screenRecording };

    SetupPermissionStep(Kind kind, SetupView& view, QWidget* parent = nullptr);
    Kind kind() const { return m_kind; }
    bool isGranted() const;
    // Redraws the row from the grant flag.
    void refreshRow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Kind m_kind;
    SetupView& m_view;
    QWidget* m_granted = nullptr;
    QPushButton* m_button = nullptr;
};
