#pragma once

#include <QWidget>

// A card presenting one figure: icon, large value, upper-cased caption. Ready for a page
// that lists figures side by side; no page shows it yet.
class StatCard : public QWidget {
    Q_OBJECT
public:
    StatCard(const QString& label, const QString& value, const QString& icon, bool mono, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};
