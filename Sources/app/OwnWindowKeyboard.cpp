/*
 * Follows popups opening and closing and the focus window changing, and turns both into one
 * yes-or-no state. An application-wide event filter keeps the list of open popups, while focus
 * changes go straight to update(). Both routes end in update(), which calls the callback only when
 * the answer differs from the last one.
 */
#include "app/OwnWindowKeyboard.h"

#include "platform/PostToOwner.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

OwnWindowKeyboard::OwnWindowKeyboard(std::function<void(bool)> changed, QObject* parent)
    : QObject(parent), m_changed(std::move(changed))
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->installEventFilter(this);
        connect(app, &QGuiApplication::focusWindowChanged, this, &OwnWindowKeyboard::update);
        // The Show of a popup opened before the filter was installed has already passed, so it is
        // picked up here.
        if (QWidget* popup = QApplication::activePopupWidget())
            m_openPopups.append(popup);
    }
    m_hasKeyboard = anyPopupOpen() || QGuiApplication::focusWindow();
    if (m_changed)
        m_changed(m_hasKeyboard);
}

OwnWindowKeyboard::~OwnWindowKeyboard()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool OwnWindowKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    // Only the shows and hides of popups matter here; everything else passes untouched.
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow() || widget->windowType() != Qt::Popup)
        return false;
    // Taken out first on either event, so a popup shown again is listed once, not twice.
    m_openPopups.removeAll(widget);
    if (type == QEvent::Show) {
        m_openPopups.append(widget);
        // Deleted while open: looked at again once it is gone.
        connect(widget, &QObject::destroyed, this, &OwnWindowKeyboard::popupDestroyed, Qt::UniqueConnection);
    }
    update();
    return false;
}

void OwnWindowKeyboard::popupDestroyed()
{
    // The pointer to it is cleared once its destruction is done.
    postToOwner(this, [this] { update(); });
}

bool OwnWindowKeyboard::anyPopupOpen()
{
    m_openPopups.removeAll(QPointer<QWidget>());
    return !m_openPopups.isEmpty();
}

void OwnWindowKeyboard::update()
{
    const bool has = anyPopupOpen() || QGuiApplication::focusWindow();
    if (has == m_hasKeyboard)
        return;
    // Stored before the callback runs, so hasKeyboard() already gives the new answer inside it.
    m_hasKeyboard = has;
    if (m_changed)
        m_changed(has);
}
