#pragma once

#include <QWidget>

class QVBoxLayout;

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
