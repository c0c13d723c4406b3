#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running copy per user: the first process listens on a local socket; a later one
// connects, asks it to reopen (as a click on the application icon would) and exits.
// The socket lives in a folder only this user can enter, and a message is acted on only
// when the process that sent it runs as this user. Main thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket is `folder`/`name`; the folder must exist. An empty (or relative) folder
    // means there is no safe place: claim() then succeeds without a socket.
    SingleInstance(QString name, QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR when it is a real folder of this user closed to everyone else,
    // else the application's private temporary folder; empty when there is neither.
    static QString defaultFolder();

    // True when this process is now the running copy. False when another copy answered;
    // it has then been asked to reopen. Waits at most about a second for that copy.
    bool claim();
    // Stops being the running copy: the socket goes away, so a copy started now can claim
    // it while this process still runs (the updater hands over to a new version so).
    void release();

    // Empty when there is no socket to make.
    QString socketPath() const;

Q_SIGNALS:
    void reopenRequested();

private:
    QString m_name;
    QString m_folder;
    QLocalServer* m_server = nullptr;
};
