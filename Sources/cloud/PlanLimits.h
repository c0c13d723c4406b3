#pragma once

#include <QString>

// The plan table for display, keyed by the subscription's plan code without regard to
// case ("FREE", "PRO_LITE", "PRO", "PRO_PLUS"). Nothing is enabled or refused by it.
namespace PlanLimits {

// Audio minutes per month; 10 for an unlisted code.
int monthlyAudioMinutes(const QString& plan);
// Whole roubles per month; 0 for an unlisted code.
int priceRub(const QString& plan);
// The plan's name; an unlisted code comes back as it was passed in.
QString displayName(const QString& plan);

} // namespace PlanLimits
