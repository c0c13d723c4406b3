/*
 * Puts Qt's Russian texts into the application by loading a translator and installing it.
 */
#include "app/QtTranslation.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace QtTranslation {

QString defaultFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool install(QCoreApplication& app, const QString& folder)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ru"), folder)) {
        qCWarning(lcApp, "Qt's Russian translation is not in %s; Qt's own texts stay English", qUtf8Printable(folder));
        // The application is its parent, so without this delete an unused translator would stay
        // until the application ends.
        delete translator;
        return false;
    }
    if (!QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

} // namespace QtTranslation
