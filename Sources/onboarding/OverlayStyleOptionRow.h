#pragma once

#include <QAbstractButton>

#include <functional>

// One selectable overlay look: a check mark, the miniature, the title and a subtitle. A
// click writes `isMinimalist` through the selection's setter.
class OverlayStyleOptionRow : public QAbstractButton {
    Q_OBJECT
public:
    struct Selection {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    OverlayStyleOptionRow(const QString& title, const QString& subtitle, bool isMinimalist, Selection selection,
                          QWidget* parent = nullptr);

    bool isSelected() const { return m_selection.get && m_selection.get() == m_isMinimalist; }
    bool isMinimalist() const { return m_isMinimalist; }
    // Re-reads the selection.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isMinimalist;
    Selection m_selection;
    class QLabel* m_check;
};
