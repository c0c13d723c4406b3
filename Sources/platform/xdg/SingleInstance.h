#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running copy per user: the first process listens on a local socket; a later one
// connects, asks it to reopen (as a click on the application icon would) and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running copy. False when another copy answered;
    // it has then been asked to reopen.
    bool claim();

Q_SIGNALS:
    void reopenRequested();

private:
    QString m_name;
    QLocalServer* m_server = nullptr;
};
