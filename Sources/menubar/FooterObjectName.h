#pragma once

#include "menubar/MenuBarPanelModel.h"

#include <QString>

namespace MenuBarPanelWidgets {

// The object name of a footer row's button.
QString footerObjectName(MenuBarPanelModel::FooterCommand command);

} // namespace MenuBarPanelWidgets
