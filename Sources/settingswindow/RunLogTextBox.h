#pragma once

#include <QFont>
#include <QFrame>
#include <QString>

class QLabel;

// A read-only, selectable text on the control background with rounded corners; room is
// kept at the trailing edge for a copy button laid over the top-trailing corner.
class RunLogTextBox final : public QFrame {
public:
    RunLogTextBox(const QString& text, const QFont& font, bool roomForButton, QWidget* parent);
    QLabel* label() const { return m_label; }
    void setCornerButton(QWidget* button);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButton();
    QLabel* m_label;
    QWidget* m_button = nullptr;
};
