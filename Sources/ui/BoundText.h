#pragma once

#include <QObject>
#include <QString>

// A text owned by one view and edited by another (the provider form edits the General
// page's drafts). Every assignment of a different text is announced.
class BoundText final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const QString& value() const { return m_value; }
    void setValue(const QString& value);

Q_SIGNALS:
    void changed(const QString& value);

private:
    QString m_value;
};
