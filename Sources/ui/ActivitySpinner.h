#pragma once

#include <QColor>
#include <QWidget>

class QPushButton;
class QVariantAnimation;

// A small indeterminate progress indicator: twelve spokes fading around a circle, one
// turn a second. It turns only while it is visible and repaints only itself.
class ActivitySpinner final : public QWidget {
    Q_OBJECT
public:
    explicit ActivitySpinner(int diameter, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    bool isSpinning() const;

    // Rides on a push button at the leading end of its centred label: over the icon when
    // `overIcon` (the button keeps a blank icon as the spinner's room), else `gap` pixels
    // before the label. The spinner follows the button's size; call place() after the
    // button's text changes. It starts hidden.
    static ActivitySpinner* onButton(QPushButton* button, int diameter, bool overIcon, int gap = 8);
    void place();
    // A transparent icon of the spinner's size, for the button to keep room with.
    QIcon blankIcon() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_diameter;
    QColor m_color;
    QVariantAnimation* m_turn;
    QPushButton* m_button = nullptr;
    bool m_overIcon = false;
    int m_gap = 8;
};
