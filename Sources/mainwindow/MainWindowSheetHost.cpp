/*
 * Dims the window behind a sheet and keeps the keyboard inside it. Escape runs the callback given
 * at construction; the host does not hide or delete itself, that is left to the callback's owner.
 */
#include "mainwindow/MainWindowSheetHost.h"

#include "ui/ZerbKorvelTheme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include <utility>

namespace T = ZerbKorvelTheme;

MainWindowSheetHost::MainWindowSheetHost(QWidget* parent, std::function<void()> dismiss)
    : QWidget(parent), m_dismiss(std::move(dismiss))
{
    setFocusPolicy(Qt::StrongFocus);
}

void MainWindowSheetHost::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), T::withOpacity(T::ink(), 0.18));
}

void MainWindowSheetHost::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        m_dismiss();
    else
        QWidget::keyPressEvent(event);
}

bool MainWindowSheetHost::focusNextPrevChild(bool next)
{
    QWidget* start = QApplication::focusWidget();
    // With the focus outside the sheet, the search starts at the host itself.
    if (!start || !isAncestorOf(start))
        start = this;
    QWidget* candidate = start;
    do {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        // The focus chain covers the whole window, so widgets outside the host are stepped over.
        if (candidate != this && isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (candidate != start && candidate);
    // Reported as handled even when no control was found, so the focus stays where it is.
    return true;
}
