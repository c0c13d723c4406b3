#pragma once

class QWidget;
class SetupFlowStep;

// The e-mail code step: six cells for the digits, the error line, and the resend and change-e-mail
// links (the resend link waits out its cooldown).
namespace SetupCodeStep {
QWidget* build(SetupFlowStep& flow);
}
