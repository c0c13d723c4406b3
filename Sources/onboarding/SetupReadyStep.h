#pragma once

class QWidget;
class SetupFlowStep;

// The ready step: the badge, the headline and a card of how to use the shortcuts as they are
// set.
namespace SetupReadyStep {
QWidget* build(SetupFlowStep& flow);
}
