#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

// One line of a card: title, optional subtitle and a control at the trailing end.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
                QWidget* parent = nullptr);

    // A nil or empty subtitle leaves the title alone.
    void setSubtitle(const std::optional<QString>& subtitle);
    QString title() const;
    // Empty while no subtitle is shown.
    QString subtitle() const;
    QWidget* trailing() const { return m_trailing; }

private:
    QLabel* m_title;
    QLabel* m_subtitle;
    QWidget* m_trailing;
};
