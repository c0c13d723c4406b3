#pragma once

#include <QAbstractButton>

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
