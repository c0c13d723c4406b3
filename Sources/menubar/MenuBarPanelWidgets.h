#pragma once

#include "menubar/MenuBarPanelModel.h"

#include <QAbstractButton>
#include <QBasicTimer>
#include <QColor>
#include <QStringList>
#include <QWidget>

class QLabel;

// The painted pieces of the tray panel. Each draws itself from ZerbKorvelTheme; none keeps
// state beyond what it was built with.
namespace MenuBarPanelWidgets {

// A label for outside or fixed text: always plain text, never rich text, and transparent
// to the mouse so a click lands on the button around it.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, const char* objectName);
// Breaks `text` into the lines it takes `width` wide ("\n" breaks a line, a long line wraps
// at a word boundary, or anywhere inside a word too wide for it) and keeps the first
// `lines`; when more is left, the last kept line ends in "…".
QStringList limitedLines(const QString& text, const QFont& font, int lines, int width);
// Wraps the label, `width` wide, and cuts its text after `lines` lines, the last ending in "…".
void limitLines(QLabel* label, int lines, int width);
// The object name of a footer row's button.
QString footerObjectName(MenuBarPanelModel::FooterCommand command);

// A button whose whole padded area is the click target, drawn in one of the panel's looks.
class PanelButton : public QAbstractButton {
public:
    enum class Look {
        plain,  // no background
        banner, // square strip filled with the tint at 0.1
        record, // rounded 10, brand gradient (or the tint when it is the recording colour), light border, shadow
        recent, // rounded 8 card: ink at 0.04, accent at 0.18 while pressed
        footer, // accent at 0.1 while pressed, clear otherwise
        strip,  // the horizontal brand gradient, square corners
    };
    PanelButton(Look look, const QColor& tint, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
    QColor m_tint;
};

// The 28 × 28 brand tile with the waveform symbol.
class LogoTile : public QWidget {
public:
    explicit LogoTile(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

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

// The recording button's hint chip: white text at 0.85 on a white capsule at 0.22.
class HintChip : public QWidget {
public:
    explicit HintChip(const QString& text, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// A translucent separator line across the panel.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small turning ring: the installation's indeterminate progress.
class BusyRing : public QWidget {
public:
    explicit BusyRing(const QColor& colour, QWidget* parent = nullptr);

    bool isSpinning() const { return m_spin.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    // It turns only while on screen: a ring kept hidden (a panel closed mid-check) costs nothing.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_colour;
    int m_angle = 0;
    QBasicTimer m_spin;
};

} // namespace MenuBarPanelWidgets
