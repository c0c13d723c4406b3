#pragma once

#include <QString>
#include <QWidget>

class QToolButton;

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
