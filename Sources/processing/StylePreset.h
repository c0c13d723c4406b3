#pragma once

#include <QList>
#include <QString>

#include <optional>

// The writing styles a surface can be given; the chosen one's instruction goes with
// every dictation.
enum class StylePreset { formal, casual, veryCasual };

namespace StylePresets {

QString rawValue(StylePreset preset);
// Exactly "formal", "casual" or "very_casual"; none for anything else.
std::optional<StylePreset> fromRawValue(const QString& raw);
QString display(StylePreset preset);
QString subtitle(StylePreset preset);
QString sample(StylePreset preset);
// The style instruction sent to the cloud and to the clean-up request.
QString promptModifier(StylePreset preset);
QList<StylePreset> allCases();

} // namespace StylePresets
