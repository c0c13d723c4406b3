#pragma once

#include <QWidget>

class SettingsToggle;
class UserDefaults;

// The "Приватность" section: privacy mode, context awareness and where the log is kept.
// The two switches are honoured by the dictation pipeline (PrivacyPolicy).
class PrivacySection : public QWidget {
    Q_OBJECT
public:
    explicit PrivacySection(UserDefaults& defaults, QWidget* parent = nullptr);

private:
    UserDefaults& m_defaults;
    SettingsToggle* m_privacyMode;
    SettingsToggle* m_contextAwareness;
};
