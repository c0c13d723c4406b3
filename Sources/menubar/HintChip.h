#pragma once

#include <QString>
#include <QWidget>

namespace MenuBarPanelWidgets {

// The recording button's hint chip: white text at 0.85 on a white capsule at 0.22.
class HintChip : public QWidget {
public:
    explicit HintChip(const QString& text, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

} // namespace MenuBarPanelWidgets
