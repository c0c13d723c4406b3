#pragma once

#include <QWidget>

#include <memory>

class SetupView;

// Three dots of which one is highlighted; the highlight walks on every 0.4 s while shown.
class SetupTranscribingDots final : public QWidget {
    Q_OBJECT
public:
    SetupTranscribingDots(SetupView& view, QWidget* parent = nullptr);
    ~SetupTranscribingDots() override;
    int activeDot() const { return m_activeDot; }
    // How far dot `index` is highlighted (0 resting, 1 highlighted): a change of the active
    // dot eases in and out over 0.3 s, the dot left behind fading as the new one grows.
    qreal emphasis(int index) const;
    // The clock of the change in progress (0 to 1 over 0.3 s).
    class QVariantAnimation* changeClock() const { return m_change; }
    static constexpr int changeMs = 300;
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SetupView& m_view;
    int m_activeDot = 0;
    int m_previousDot = 0;
    class QVariantAnimation* m_change;
    std::shared_ptr<class SetupRepeatingTimer> m_timer;
};
