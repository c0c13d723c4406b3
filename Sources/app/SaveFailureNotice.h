#pragma once

#include <QString>

#include <functional>
#include <optional>

// Tells the user once that the preferences cannot be saved (a full disk, mostly), and
// takes the message back once they are saved again; a failure after that is told again.
// Between the two the preferences stay in memory and are written again (the store's
// retries). Main thread only.
class SaveFailureNotice {
public:
    static const QString diskFullMessage;
    static const QString otherFailureMessage;

    // `folder`: where the preferences live, to tell a full disk from another failure.
    // `show` puts the message up (`up` true) or takes it down again.
    SaveFailureNotice(QString folder, std::function<void(const QString& message, bool up)> show);

    // The outcome of the latest write of the preferences.
    void preferencesWritten(bool written);

    bool isShowing() const { return m_shown.has_value(); }

private:
    QString m_folder;
    std::function<void(const QString& message, bool up)> m_show;
    std::optional<QString> m_shown;
};
