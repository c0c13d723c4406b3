#pragma once

#include <QFrame>

class QPlainTextEdit;

// A multi-line plain-text editor in the monospaced body font inside a rounded outline
// (radius 6, 1 point, the secondary colour at 30 %), between a minimum and a maximum
// height.
class PromptTextEditor final : public QFrame {
    Q_OBJECT
public:
    PromptTextEditor(int minimumHeight, int maximumHeight, QWidget* parent = nullptr);
    QPlainTextEdit* editor() const { return m_editor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPlainTextEdit* m_editor;
};
