#pragma once

#include <QString>
#include <QWidget>

// One how-to line of the ready step: a symbol and a text whose part between the first and
// the last "**" is bold. Only those two markers count, so a key name that holds asterisks
// shows as it is.
class HowToRow : public QWidget {
    Q_OBJECT
public:
    HowToRow(const QString& icon, const QString& text, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }

    struct Parts {
        QString before;
        QString strong;
        QString after;
    };
    static Parts parse(const QString& text);

private:
    QString m_text;
};
