#pragma once

class QWidget;
class SetupFlowStep;

// The welcome step: the brand group, the greeting, the headline, the paragraph and the three
// feature tiles.
namespace SetupWelcomeStep {
QWidget* build(SetupFlowStep& flow);
}
