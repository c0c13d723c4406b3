#pragma once

#include <QPointer>

#include <functional>
#include <vector>

class QObject;

// Keeps the views' redraws off the main thread while the user waits on it for something
// more urgent (a transcript on its way to the paste chord): a redraw asked for during a
// hold runs once the last hold ends. Main thread only.
class ViewRefreshGate {
public:
    // One hold, ended by its destruction (or end()). Move-only; must not outlive its gate.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();
        void end();
        bool isActive() const { return m_gate != nullptr; }

    private:
        friend class ViewRefreshGate;
        explicit Hold(ViewRefreshGate* gate) : m_gate(gate) {}
        ViewRefreshGate* m_gate = nullptr;
    };

    ViewRefreshGate() = default;
    ViewRefreshGate(const ViewRefreshGate&) = delete;
    ViewRefreshGate& operator=(const ViewRefreshGate&) = delete;

    [[nodiscard]] Hold hold();
    bool isHeld() const { return m_holds > 0; }
    // Runs `work` on a later turn of the event loop once no hold is left (the next turn
    // when none is), unless `context` is gone by then.
    void afterHolds(QObject* context, std::function<void()> work);

private:
    void release();

    int m_holds = 0;
    struct Waiting {
        QPointer<QObject> context;
        std::function<void()> work;
    };
    std::vector<Waiting> m_waiting;
};
