#pragma once

#include <QObject>

#include <functional>

class QSessionManager;

// The application's part in the desktop's session (XSMP): when the session manager asks
// for the data to be saved (a logout, a shutdown from the desktop), `commitData` runs at
// once, before the X server may go away. The app is never registered for restore at the
// next login: the autostart entry is the one way it starts with the session, so a restored
// copy would start twice. Main thread; one per application object.
class DesktopSessionClient : public QObject {
    Q_OBJECT
public:
    explicit DesktopSessionClient(std::function<void()> commitData, QObject* parent = nullptr);

    // What the session manager's two requests do; public for the tests, which have no
    // session manager to send them.
    void commitDataRequested(QSessionManager& manager);
    void saveStateRequested(QSessionManager& manager);

private:
    std::function<void()> m_commitData;
};
