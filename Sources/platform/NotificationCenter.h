#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// The application's notification centre: named notifications with an optional user
// info, posted and observed on the main thread. Process-wide, like the default centre
// it stands for.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& defaultCenter();

    void post(const QString& name, const QVariantMap& userInfo = {}) { Q_EMIT posted(name, userInfo); }

Q_SIGNALS:
    void posted(const QString& name, const QVariantMap& userInfo);
};
