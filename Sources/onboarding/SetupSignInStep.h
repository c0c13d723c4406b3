#pragma once

class QWidget;
class SetupFlowStep;

// The sign-in step: the login and registration tabs, e-mail and password, the error line and
// the submit button; once signed in, only the header that says so.
namespace SetupSignInStep {
QWidget* build(SetupFlowStep& flow);
}
