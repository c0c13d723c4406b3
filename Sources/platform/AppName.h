#pragma once

#include "platform/BundleInfo.h"

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

// The application's display name: the bundle's display name, else its name, else
// "ЗербКорвел". Also the name of the data folder under the user's data directory.
namespace AppName {
// Computed once per process from BundleInfo::main().
const QString& displayName();
// The rule itself, for any information list.
QString displayName(const BundleInfo& info);
} // namespace AppName

namespace AppBuild {
// True exactly when the bundle name is "ZerbKorvel Dev". Read afresh on every call.
bool isDevBundle();
bool isDevBundle(const BundleInfo& info);
} // namespace AppBuild

// The tabs of the separate settings window.
enum class SettingsTab { general, prompts, macros, runLog, debug };

namespace SettingsTabs {
QString rawValue(SettingsTab tab);
std::optional<SettingsTab> fromRawValue(const QString& raw);
QString title(SettingsTab tab);
QString icon(SettingsTab tab);
QList<SettingsTab> allCases();
// allCases, with debug only in a development build.
QList<SettingsTab> visibleCases(bool isDevBundle);
QList<SettingsTab> visibleCases();
} // namespace SettingsTabs

// Decodes the Base64 text after the last comma of a data URL into an image; none when
// there is no comma, the text does not decode or the bytes are not an image.
std::optional<QImage> imageFromDataURL(const QString& dataURL);
