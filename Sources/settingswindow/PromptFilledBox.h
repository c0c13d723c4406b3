#pragma once

#include <QColor>
#include <QFrame>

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
