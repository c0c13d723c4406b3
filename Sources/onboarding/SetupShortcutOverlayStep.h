#pragma once

class QWidget;
class SetupFlowStep;

// The shortcuts step: the hold and toggle shortcut choices, then the overlay style to record
// with.
namespace SetupShortcutOverlayStep {
QWidget* build(SetupFlowStep& flow);
}
