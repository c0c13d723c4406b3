#pragma once

#include "context/AppSelectionSnapshot.h"

#include <QString>

#include <functional>

class UserDefaults;

// What the two privacy switches of the settings sheet allow a dictation to keep and to
// read. The switches are read from the store on every question, so a change in the
// sheet applies to the next step of the next dictation without a restart.
//
// Privacy mode on: a dictation leaves no history record, no copy of its audio, no
// style-learning sample and no vocabulary suggestion behind (its text is still delivered). Context awareness off:
// the frontmost window is not read (no screenshot, no window metadata, no activity
// summary), except its selection for an explicit edit-mode command. Main thread only.
class PrivacyPolicy {
public:
    explicit PrivacyPolicy(const UserDefaults& defaults) : m_defaults(defaults) {}

    static QString privacyModeKey();      // "privacy_mode", Bool, default false
    static QString contextAwarenessKey(); // "context_awareness", Bool, default true

    bool privacyMode() const;
    bool contextAwareness() const;

    // A history record, the audio copy, the style-learning sample and the vocabulary
    // suggestions of a dictation.
    bool keepsDictations() const { return !privacyMode(); }
    // The screenshot, the window metadata and the activity summary.
    bool readsActiveWindow() const { return contextAwareness(); }

    // The frontmost application as a start may see it: all of `read()` when the window
    // may be read; otherwise only the selection, and only for an explicit edit-mode
    // command (`read` is not called at all without one).
    AppSelectionSnapshot selectionSnapshot(const std::function<AppSelectionSnapshot()>& read,
                                           bool explicitCommand) const;

private:
    const UserDefaults& m_defaults;
};
