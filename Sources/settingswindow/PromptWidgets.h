#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QToolButton;

// Small pieces the prompt and macro editors are drawn with.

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

// A rounded box on a fill colour (banners, the default-prompt box, result boxes).
class PromptFilledBox final : public QFrame {
    Q_OBJECT
public:
    PromptFilledBox(const QColor& fill, int radius, QWidget* parent = nullptr);
    const QColor& fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    int m_radius;
};

// A titled group that shows its content only while unfolded; folded at first.
class PromptDisclosure final : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `content`.
    PromptDisclosure(const QString& title, QWidget* content, QWidget* parent = nullptr);
    bool isExpanded() const;
    void setExpanded(bool expanded);
    QToolButton* toggle() const { return m_toggle; }
    QWidget* content() const { return m_content; }

private:
    QToolButton* m_toggle;
    QWidget* m_content;
};

// A read-only, selectable plain-text label that wraps (prompt texts, results).
QLabel* promptSelectableText(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// A standard button with its title in the caption style.
class QPushButton* promptCaptionButton(const QString& title, QWidget* parent);
