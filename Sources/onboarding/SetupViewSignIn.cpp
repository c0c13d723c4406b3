/*
 * Drives sign-in, registration and e-mail code entry by changing m_state, calling the cloud
 * session and moving to the next setup step. Edits land in m_state, submitAuth() sends them, and
 * the result leads to the permissions step, to the code step or back to the form with an error.
 * Code cells feed submitCode(), which sends once six characters are present. Session callbacks
 * hold the view through a QPointer and do nothing once it is destroyed.
 */
#include "onboarding/SetupView.h"

#include "app/AppState.h"
#include "cloud/CloudAPIError.h"
#include "cloud/CloudResult.h"
#include "cloud/CloudSession.h"
#include "onboarding/SetupInputRules.h"
#include "onboarding/SetupRepeatingTimer.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

using Step = SetupView::SetupStep;

// The sign-in step and the e-mail code step.

void SetupView::selectAuthTab(AuthTab tab)
{
    m_state.authTab = tab;
    m_state.authError.reset();
    refresh();
}

void SetupView::setAuthEmail(const QString& email)
{
    m_state.authEmail = email;
    m_state.authError.reset();
    refresh();
}

void SetupView::setAuthPassword(const QString& password)
{
    m_state.authPassword = password;
    m_state.authError.reset();
    refresh();
}

bool SetupView::isSubmitAuthEnabled() const
{
    // Trims only the e-mail, since spaces may be a real part of a password. submitAuth() checks
    // for empty values again after trimming newlines too.
    return !m_state.isAuthenticating && !SetupInputRules::trimmingWhitespace(m_state.authEmail).isEmpty() &&
           !m_state.authPassword.isEmpty();
}

void SetupView::submitAuth()
{
    const QString email = SetupInputRules::trimmingWhitespaceAndNewlines(m_state.authEmail);
    const QString password = m_state.authPassword;
    if (email.isEmpty() || password.isEmpty())
        return;
    const bool isLogin = m_state.authTab == AuthTab::login;
    // The length rule applies to registration alone: a password of 7 characters is refused here
    // when registering but is sent as it is on login.
    if (!isLogin && SetupInputRules::characterCount(password) < 8) {
        m_state.authError = QStringLiteral("Пароль должен быть минимум 8 символов");
        refresh();
        return;
    }
    // The busy flag goes up before the request starts, which turns isSubmitAuthEnabled() false
    // until the callback lowers it.
    m_state.isAuthenticating = true;
    m_state.authError.reset();
    refresh();

    QPointer<SetupView> self(this);
    auto done = [self, isLogin](CloudResult<void> result) {
        if (!self)
            return;
        self->m_state.isAuthenticating = false;
        const CloudAPIError* error = result ? nullptr : result.failure().as<CloudAPIError>();
        // Only a registration the service took, or an account waiting for its code, goes on
        // to the code step; every other refusal stays on the form with its reason.
        const bool needsCode = error && error->kind() == CloudAPIError::Kind::needsVerification;
        // A successful login skips the code step. A successful registration, or needsVerification
        // from either tab, opens it with six empty cells and no old error.
        if (result && isLogin) {
            self->setCurrentStep(Step::permissions);
        } else if (result || needsCode) {
            self->m_state.codeDigits = QStringList(6, QString());
            self->m_state.verifyError.reset();
            self->setCurrentStep(Step::verifyCode);
        } else {
            // The session's own last error takes precedence; the failure's description is used
            // only when the session has none.
            const std::optional<QString>& sessionError = self->m_services.cloudSession->lastError();
            self->m_state.authError = sessionError ? *sessionError : result.failure().localizedDescription();
            self->refresh();
        }
    };
    if (isLogin)
        m_services.cloudSession->login(email, password, std::move(done));
    else
        m_services.cloudSession->registerAccount(email, password, std::move(done));
}

// --- e-mail code

void SetupView::codeCellEdited(int index, const QString& text)
{
    // The new cells must be stored before submitCode() runs, because it joins the code from
    // m_state and not from the entry.
    const SetupInputRules::CodeEntry entry = SetupInputRules::applyCodeEntry(m_state.codeDigits, index, text);
    m_state.codeDigits = entry.cells;
    if (entry.focus)
        m_state.focusedCodeIndex = *entry.focus;
    if (entry.submit)
        submitCode();
    if (entry.clearsError)
        m_state.verifyError.reset();
    refresh();
}

void SetupView::focusCodeCell(int index)
{
    m_state.focusedCodeIndex = index;
    m_appliedFocus = index;
    refresh();
}

void SetupView::submitCode()
{
    const QString code = m_state.codeDigits.join(QString());
    // Cells are joined first, so one empty cell among six single characters gives 5 and nothing is
    // sent.
    if (SetupInputRules::characterCount(code) != 6)
        return;
    // One verification runs at a time; a further call is dropped until the callback clears the
    // flag.
    if (m_state.isVerifyingCode)
        return;
    m_state.isVerifyingCode = true;
    m_state.verifyError.reset();
    refresh();

    QPointer<SetupView> self(this);
    m_services.cloudSession->verifyEmail(code, [self](CloudResult<void> result) {
        if (!self)
            return;
        self->m_state.isVerifyingCode = false;
        if (result) {
            self->setCurrentStep(Step::permissions);
            return;
        }
        // A refused code is wiped and focus returns to the first cell, so the user starts over
        // with the reason shown.
        self->m_state.verifyError = result.failure().localizedDescription();
        self->m_state.codeDigits = QStringList(6, QString());
        self->m_state.focusedCodeIndex = 0;
        self->refresh();
    });
}

void SetupView::resendCode()
{
    QPointer<SetupView> self(this);
    m_services.cloudSession->resendVerificationCode([self](CloudResult<void> result) {
        if (!self)
            return;
        if (result)
            self->startResendCooldown();
        else
            self->m_state.verifyError = result.failure().localizedDescription();
        self->refresh();
    });
}

void SetupView::startResendCooldown()
{
    m_state.resendCooldown = 30;
    if (m_state.resendCooldownTimer)
        m_state.resendCooldownTimer->invalidate();
    // Each tick takes one off until 0, and the tick after that releases the timer: from 30 that is
    // 31 ticks in all.
    m_state.resendCooldownTimer = SetupRepeatingTimer::everySecond(*m_services.scheduler, [this] {
        if (m_state.resendCooldown <= 0)
            m_state.resendCooldownTimer.reset();
        else
            --m_state.resendCooldown;
        refresh();
    });
    refresh();
}

void SetupView::changeEmail()
{
    // The session drops the pending verification and the typed digits are cleared before the form
    // returns, so neither carries over to another address.
    m_services.cloudSession->cancelPendingVerification();
    m_state.codeDigits = QStringList(6, QString());
    m_state.verifyError.reset();
    setCurrentStep(Step::auth);
}
