/*
 * Looks up plan codes in one fixed table, each public function supplying its own fallback when
 * find() returns null. For example, "pro_lite" gives 200, 299 and "Lite", while "gold" gives 10, 0
 * and "gold".
 */
#include "cloud/PlanLimits.h"

namespace PlanLimits {

namespace {

struct Row {
    const char* code;
    int minutes;
    int price;
    const char* name;
};

// Codes must be written in upper case here, since find() upper-cases only the plan it is given.
constexpr Row rows[] = {
    {"FREE", 10, 0, "Free"},
    {"PRO_LITE", 200, 299, "Lite"},
    {"PRO", 700, 799, "Pro"},
    {"PRO_PLUS", 1500, 1490, "Pro Plus"},
};

const Row* find(const QString& plan)
{
    // Full Unicode upper-casing, no trimming: "pro_plus" matches, "PRO " does not.
    const QString upper = plan.toUpper();
    for (const Row& row : rows) {
        if (upper == QLatin1String(row.code))
            return &row;
    }
    return nullptr;
}

} // namespace

int monthlyAudioMinutes(const QString& plan)
{
    const Row* row = find(plan);
    return row ? row->minutes : 10;
}

int priceRub(const QString& plan)
{
    const Row* row = find(plan);
    return row ? row->price : 0;
}

QString displayName(const QString& plan)
{
    const Row* row = find(plan);
    return row ? QString::fromLatin1(row->name) : plan;
}

} // namespace PlanLimits
