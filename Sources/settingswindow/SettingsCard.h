#pragma once

#include <QDateTime>
#include <QFrame>
#include <QString>

// A titled card of the settings window's pages: the title with its symbol in the
// headline style above the content, on the control background at half opacity with a
// faint outline. Spans the width it is offered; its content stays at the leading edge.
class SettingsCard final : public QFrame {
    Q_OBJECT
public:
    // Takes ownership of `content`.
    SettingsCard(const QString& title, const QString& icon, QWidget* content, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    const QString& icon() const { return m_icon; }
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_icon;
    QWidget* m_content;
};

// The one "yyyy-MM-dd" formatter of the process, in the user's time zone: the day a
// custom prompt was last saved. Created on first use; any thread.
class Iso8601DayFormatter {
public:
    static const Iso8601DayFormatter& shared();
    QString string(const QDateTime& date) const;

private:
    Iso8601DayFormatter() = default;
};
