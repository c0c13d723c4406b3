/*
 * Clips a content widget to a share of its full height. A new progress value only announces a new
 * height; the surrounding layout then resizes this area, and placeContent keeps the content at
 * full height from the top edge, so the excess below is cut off.
 */
#include "settingswindow/RunLogRevealArea.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

RunLogRevealArea::RunLogRevealArea(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("runLogReveal"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RunLogRevealArea::setContent(QWidget* content)
{
    // Passing the current content again must not delete it; on the first call the delete of null
    // does nothing.
    if (m_content != content)
        delete m_content;
    m_content = content;
    content->setParent(this);
    placeContent();
    content->show();
    updateGeometry();
}

void RunLogRevealArea::setProgress(qreal progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    updateGeometry();
}

int RunLogRevealArea::fullHeight(int width) const
{
    if (!m_content)
        return 0;
    // -1 stands for no height for width and selects the size hint instead; the minimum hint is the
    // floor either way.
    const int forWidth = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : -1;
    return std::max(forWidth >= 0 ? forWidth : m_content->sizeHint().height(), m_content->minimumSizeHint().height());
}

QSize RunLogRevealArea::sizeHint() const
{
    const int width = m_content ? m_content->sizeHint().width() : 0;
    return {width, heightForWidth(width)};
}

void RunLogRevealArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

bool RunLogRevealArea::event(QEvent* event)
{
    // The content's own layout changed (a prompt disclosure opened, a text wrapped).
    if (event->type() == QEvent::LayoutRequest) {
        // This area has no layout of its own, so it has to resize the content itself.
        placeContent();
        updateGeometry();
    }
    return QWidget::event(event);
}

void RunLogRevealArea::placeContent()
{
    if (m_content)
        m_content->setGeometry(0, 0, width(), fullHeight(width()));
}
