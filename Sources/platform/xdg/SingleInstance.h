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
    // it has then been asked to reopen. Waits at most about a second for that copy, and
    // about two more for a hand-over under way.
    bool claim();
    // The claim of a copy started by the updater of the running one: the running copy is
    // asked to hand the socket over, and gives it up only while it expects that (see
    // expectHandOver()); otherwise this is an ordinary claim. The look for a running copy
    // and the new socket happen under one lock, so a launch meanwhile waits and then
    // reaches whichever copy holds the socket.
    bool takeOver();
    // While expected, a hand-over request from a process of this user ends this copy's hold
    // of the socket (handedOver() is emitted); until then every launch reaches this copy.
    void expectHandOver(bool expected);
    // Stops being the running copy: the socket goes away.
    void release();
    bool holdsSocket() const { return m_server != nullptr; }

    // Empty when there is no socket to make.
    QString socketPath() const;

    // Hands `word` to the running copy as a dictation command ("start", "stop", ...) and
    // returns at once; false when no copy of this user answers. Waits about a second at most.
    bool sendDictationCommand(const QByteArray& word);

Q_SIGNALS:
    void reopenRequested();
    // A dictation command from another process of this user (see sendDictationCommand()).
    void dictationCommandReceived(const QByteArray& word);
    // The socket went to the copy that asked for it.
    void handedOver();

private:
    bool claimLocked(bool handOver);
    bool listenNow();

    QString m_name;
    QString m_folder;
    QLocalServer* m_server = nullptr;
    bool m_expectHandOver = false;
};
