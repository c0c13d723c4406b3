#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

// The small views every section of the settings sheet is made of. None of them keeps
// state beyond what its caller gives it, reads a preference or calls a service.
namespace SettingsKit {

// A label for text handed in from outside: never read as rich text.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wraps = false,
                   QWidget* parent = nullptr);

} // namespace SettingsKit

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

// The rounded, lightly shadowed card holding a section's rows.
class SettingsGroupCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGroupCard(QWidget* parent = nullptr);

    void addChild(QWidget* child);
    void insertChild(int index, QWidget* child);
    QVBoxLayout* cardLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
};

// The hairline between two rows of a card, 20 short of each side.
class SettingsDivider : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The small capsule text button of secondary actions.
class BrandPillButton : public QAbstractButton {
    Q_OBJECT
public:
    BrandPillButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A centred block with a badge, a title and a paragraph, for a section without content.
class PlaceholderSection : public QWidget {
    Q_OBJECT
public:
    PlaceholderSection(const QString& icon, const QString& title, const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The toggle of a settings row: a switch without a label of its own. Its value is set by
// the section from the store and written back only from a click.
class SettingsToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsToggle(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
