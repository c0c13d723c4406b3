#include "mainwindow/HoverFadeRow.h"

#include "ui/ZerbKorvelTheme.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>

namespace T = ZerbKorvelTheme;

HoverFadeRow::HoverFadeRow(QWidget* parent) : QWidget(parent) {}

// The focus leaves the row's buttons while QWidget's destructor deletes them, after the
// fade they would touch is gone: the row stops listening first.
HoverFadeRow::~HoverFadeRow()
{
    disconnect(qApp, nullptr, this, nullptr);
}

void HoverFadeRow::setFadingActions(QWidget* actions)
{
    m_opacity = new QGraphicsOpacityEffect(actions);
    m_opacity->setOpacity(0);
    actions->setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(200);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    // The keyboard shows them too: a focused action is never invisible.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* before, QWidget* now) {
        const auto* actions = qobject_cast<QWidget*>(m_opacity->parent());
        const auto within = [actions](QWidget* w) {
            return w && actions && (w == actions || actions->isAncestorOf(w));
        };
        if (within(now) && !within(before)) {
            // At once: the keyboard's next press must not find it still fading in.
            m_fade->stop();
            m_opacity->setOpacity(1);
        } else if (within(before) && !within(now)) {
            setHovered(m_hovered);
        }
    });
}

void HoverFadeRow::enterEvent(QEnterEvent*)
{
    setHovered(true);
}

void HoverFadeRow::leaveEvent(QEvent*)
{
    setHovered(false);
}

void HoverFadeRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_hovered)
        p.fillRect(rect(), T::withOpacity(T::terracotta(), 0.03));
    p.fillRect(QRect(0, height() - 1, width(), 1), T::withOpacity(T::hair(), 0.7));
}

void HoverFadeRow::setHovered(bool hovered)
{
    m_hovered = hovered;
    if (m_fade) {
        const auto* actions = qobject_cast<QWidget*>(m_opacity->parent());
        QWidget* focused = QApplication::focusWidget();
        const bool focusWithin = focused && actions && (focused == actions || actions->isAncestorOf(focused));
        m_fade->stop();
        m_fade->setStartValue(m_opacity->opacity());
        m_fade->setEndValue(hovered || focusWithin ? 1.0 : 0.0);
        m_fade->start();
    }
    update();
}
