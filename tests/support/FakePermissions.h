#pragma once

#include "platform/Permissions.h"

#include <QList>
#include <QTimer>

#include <optional>
#include <utility>

// Permissions whose answers the test sets. The microphone request is held like an open
// system prompt until answerMicrophoneRequest(); with microphoneRequestAnswer set it is
// answered by itself on the next turn of the event loop.
class FakePermissions : public Permissions {
    Q_OBJECT
public:
    using Permissions::Permissions;
    bool isAccessibilityTrusted() override
    {
        ++accessibilityChecks;
        return accessibility;
    }
    bool screenCapturePreflight() override
    {
        ++screenCaptureChecks;
        return screenCapture;
    }
    bool accessibilityAndScreenCaptureCanChange() const override { return answersCanChange; }
    MicrophoneAuthorization microphoneAuthorizationStatus() override
    {
        ++microphoneChecks;
        return microphone;
    }
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override
    {
        ++microphoneRequests;
        if (microphoneRequestAnswer) {
            const bool granted = *microphoneRequestAnswer;
            QTimer::singleShot(0, this, [this, granted, completion = std::move(completion)] {
                microphone = granted ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
                if (completion)
                    completion(granted);
            });
            return;
        }
        m_pendingMicrophoneRequests.append(std::move(completion));
    }
    // The user answers the open prompt: every held request completes, here and now.
    void answerMicrophoneRequest(bool granted)
    {
        microphone = granted ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
        const auto pending = std::exchange(m_pendingMicrophoneRequests, {});
        for (const auto& completion : pending) {
            if (completion)
                completion(granted);
        }
    }
    int pendingMicrophoneRequests() const { return int(m_pendingMicrophoneRequests.size()); }

    void requestScreenCaptureAccess(std::function<void()> completion) override
    {
        ++screenCaptureRequests;
        QTimer::singleShot(0, this, [this, completion = std::move(completion)] {
            if (screenCaptureAfterRequest)
                screenCapture = *screenCaptureAfterRequest;
            if (completion)
                completion();
        });
    }
    bool openSettingsPane(SettingsPane pane) override
    {
        openedPanes.append(pane);
        return settingsPaneOpens;
    }

    bool accessibility = true;
    bool screenCapture = true;
    MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
    std::optional<bool> microphoneRequestAnswer;
    // What the screen-capture permission becomes once its request is answered.
    std::optional<bool> screenCaptureAfterRequest;
    bool settingsPaneOpens = true;
    // False stands for a platform whose two answers are fixed for the process's lifetime.
    bool answersCanChange = true;

    int accessibilityChecks = 0;
    int screenCaptureChecks = 0;
    int microphoneChecks = 0;
    int microphoneRequests = 0;
    int screenCaptureRequests = 0;
    QList<SettingsPane> openedPanes;

private:
    QList<std::function<void(bool)>> m_pendingMicrophoneRequests;
};
