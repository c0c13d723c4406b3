#pragma once

#include "updates/UpdateAlerts.h"

#include <QList>

#include <functional>

// Records every alert and answers with the next scripted button index (-1 when the
// script has run out).
class ScriptedUpdateAlerts final : public UpdateAlerts {
public:
    int run(const UpdateAlert& alert) override
    {
        shown.append(alert);
        if (onShow)
            onShow(alert);
        return answers.isEmpty() ? -1 : answers.takeFirst();
    }
    void openURL(const QUrl& url) override { opened.append(url); }

    QList<int> answers;
    QList<UpdateAlert> shown;
    QList<QUrl> opened;
    std::function<void(const UpdateAlert&)> onShow;
};
