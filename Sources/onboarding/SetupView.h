#pragma once

#include <QWidget>

#include <functional>

class AppState;

// The first-run window's content. This build has no sign-in or permission steps yet:
// the view says so and offers only to finish, which runs `onComplete`.
class SetupView : public QWidget {
    Q_OBJECT
public:
    SetupView(AppState& appState, std::function<void()> onComplete, QWidget* parent = nullptr);

private:
    std::function<void()> m_onComplete;
};
