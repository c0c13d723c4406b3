#pragma once

#include "mainwindow/CardFrame.h"

#include <QString>

// The card a tab shows instead of its list while there is nothing to list.
class EmptyStateCard : public CardFrame {
    Q_OBJECT
public:
    EmptyStateCard(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
};
