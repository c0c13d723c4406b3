/*
 * A fixed-size label whose text is set once at construction; only the muted flag changes later,
 * and it affects just the text colour.
 */
#pragma once

#include <QString>
#include <QWidget>

// A shortcut label as a small keycap.
class KbdPill : public QWidget {
    Q_OBJECT
public:
    explicit KbdPill(QString text, bool isMuted = false, QWidget* parent = nullptr);
    void setMuted(bool muted);
    bool isMuted() const { return m_muted; }
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    bool m_muted;
};
