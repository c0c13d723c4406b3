#pragma once

class QWidget;
class SetupFlowStep;

// The permissions step: one row for each of the three grants the app needs, showing the grant
// or a button asking for it.
namespace SetupPermissionListStep {
QWidget* build(SetupFlowStep& flow);
}
