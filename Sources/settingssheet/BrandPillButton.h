#pragma once

#include <QAbstractButton>
#include <QString>

#include <functional>

// The small capsule text button of secondary actions.
class BrandPillButton : public QAbstractButton {
    Q_OBJECT
public:
    BrandPillButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
