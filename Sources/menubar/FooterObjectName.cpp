/*
 * Maps each footer command to a fixed object name, spelled like its enumerator.
 */
#include "menubar/FooterObjectName.h"

#include "menubar/MenuBarPanelModel.h"

namespace MenuBarPanelWidgets {

QString footerObjectName(MenuBarPanelModel::FooterCommand command)
{
    using C = MenuBarPanelModel::FooterCommand;
    switch (command) {
    case C::openMainWindow:
        return QStringLiteral("openMainWindow");
    case C::openSettings:
        return QStringLiteral("openSettings");
    case C::rerunSetup:
        return QStringLiteral("rerunSetup");
    case C::checkForUpdates:
        return QStringLiteral("checkForUpdates");
    case C::quit:
        return QStringLiteral("quit");
    }
    // Without a default label the compiler can warn of an enumerator that has no case; such a
    // value gets a null string.
    return {};
}

} // namespace MenuBarPanelWidgets
