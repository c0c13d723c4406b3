#pragma once

#include <QPushButton>

// A push button drawn by a style sheet (flat, borderless), which leaves out the focus
// frame: this one shows the app's focus ring, and Return presses it as Space does.
class FocusRingButton : public QPushButton {
    Q_OBJECT
public:
    explicit FocusRingButton(const QString& text = QString(), QWidget* parent = nullptr);

    // The corner radius of the ring; 8 by default.
    void setRingRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_ringRadius = 8;
};
