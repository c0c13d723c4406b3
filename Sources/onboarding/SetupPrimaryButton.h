#pragma once

#include <QAbstractButton>

// The dark primary button of the bottom bar.
class SetupPrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SetupPrimaryButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};
