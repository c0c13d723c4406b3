#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Tells whether one of this program's own windows has the keyboard: the active window
// (the main window, the first-run window, a sheet in them) or an open popup (the tray
// panel, a menu, a drop-down's list), which takes the keyboard without becoming the
// active window. Reports each change, and the state it starts in, to `changed`.
// Main thread only.
class OwnWindowKeyboard final : public QObject {
    Q_OBJECT
public:
    explicit OwnWindowKeyboard(std::function<void(bool)> changed, QObject* parent = nullptr);
    ~OwnWindowKeyboard() override;

    bool hasKeyboard() const { return m_hasKeyboard; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    void popupDestroyed();
    bool anyPopupOpen();

    std::function<void(bool)> m_changed;
    // A popup deleted while open leaves a null here.
    QList<QPointer<QWidget>> m_openPopups;
    bool m_hasKeyboard = false;
};
