#pragma once

#include <QString>
#include <QWidget>

// The icon badge on its glow.
class HeroBadge : public QWidget {
public:
    HeroBadge(QString icon, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
};
