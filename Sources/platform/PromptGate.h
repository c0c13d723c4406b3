#pragma once

#include <QPointer>

#include <functional>
#include <memory>

class QObject;

// Whether the app may bring up a prompt now (its own, or the desktop's on its behalf).
// From a shortcut's release until its text has been pasted, the keys the app sends are
// meant for the user's window: a prompt coming up meanwhile would take the focus and the
// text with it (a password field). The session closes the gate for that time; a prompt due
// then is shown once the gate opens again. Any thread.
class PromptGate {
public:
    // One closing of the gate, ended by its destruction or end(). Copies share it: the gate
    // stays closed until the last copy ends. May outlive the gate.
    class Hold {
    public:
        Hold() = default;
        void end() { m_token.reset(); }
        bool isActive() const { return m_token != nullptr; }

    private:
        friend class PromptGate;
        explicit Hold(std::shared_ptr<void> token) : m_token(std::move(token)) {}
        std::shared_ptr<void> m_token;
    };

    PromptGate();
    ~PromptGate();
    PromptGate(const PromptGate&) = delete;
    PromptGate& operator=(const PromptGate&) = delete;

    [[nodiscard]] Hold close();
    bool isOpen() const;
    // Runs `show` on `context`'s thread once the gate is open: queued at once when it is
    // open now, else as its last hold ends. Dropped when `context` is gone by then.
    void whenOpen(QObject* context, std::function<void()> show);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
