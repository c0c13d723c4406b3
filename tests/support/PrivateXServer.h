#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

struct xcb_connection_t;

// An Xvfb of a test's own, on a display number nobody holds. On a busy machine one start
// can fail (a fork refused, the number taken by another server between the look and the
// start, a server that dies while it sets up): each such start is tried again on another
// number, so a test fails only when no server comes up at all.
class PrivateXServer {
public:
    // `screenArgs` follow the display name (for example "-screen 0 400x300x16"). A
    // connection of the test's own is held for the server's lifetime: Xvfb resets when its
    // last client leaves and refuses connections meanwhile.
    explicit PrivateXServer(const QStringList& screenArgs);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":<n>", or empty when no start succeeded.
    QString display() const { return m_display; }
    // What the servers printed, the failed starts' included.
    QString log();
    // The kept connection (null without one).
    xcb_connection_t* connection() const { return m_keeper; }
    // Ends the server at once, as a crash or a logout would.
    void kill();

private:
    bool startOn(int number, const QStringList& screenArgs);

    QProcess m_server;
    QString m_display;
    QString m_failedStarts;
    xcb_connection_t* m_keeper = nullptr;
};
