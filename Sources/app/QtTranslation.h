#pragma once

#include <QString>

class QCoreApplication;
class QTranslator;

// Qt's own texts (dialog buttons, socket and network errors) in the interface's language,
// Russian, from Qt's translations (Debian's qt6-translations-l10n).
namespace QtTranslation {

// Qt's translation folder as installed.
QString defaultFolder();

// Loads qtbase_ru from the folder and installs it on the application; the translator
// belongs to the application from then on. False, with a log line, when the file is
// missing or damaged: Qt's texts then stay English.
bool install(QCoreApplication& app, const QString& folder = defaultFolder());

} // namespace QtTranslation
