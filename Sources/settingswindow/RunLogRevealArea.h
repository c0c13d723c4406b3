#pragma once

#include <QWidget>

#include <cmath>

// Shows the top `progress` share of its content's height: the content keeps its full
// size, laid out once, and is clipped rather than squeezed while the height animates.
class RunLogRevealArea final : public QWidget {
public:
    explicit RunLogRevealArea(QWidget* parent);
    // Takes `content`, deleting the one it had.
    void setContent(QWidget* content);
    void setProgress(qreal progress);
    qreal progress() const { return m_progress; }
    int fullHeight(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::ceil(fullHeight(width) * m_progress)); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placeContent();
    QWidget* m_content = nullptr;
    qreal m_progress = 0;
};
