#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace MenuBarPanelWidgets {

// The status pill: a dot and the text in the tint on a capsule of the tint at 0.12.
class StatusPillWidget : public QWidget {
public:
    StatusPillWidget(const QString& text, const QColor& tint, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    const QColor& tint() const { return m_tint; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_tint;
};

} // namespace MenuBarPanelWidgets
