#pragma once

#include <QWidget>

class ActivitySpinner;
class QLabel;
class QProgressBar;
class QPushButton;
class UpdateManager;

// The updates card's banner for an available release: one row that follows the
// updater's status (downloading, installing, relaunching, error, idle). Its widgets are
// made once and updated in place, so a button stays under the user's press while
// progress arrives.
class ReleaseBanner final : public QWidget {
    Q_OBJECT
public:
    explicit ReleaseBanner(UpdateManager& updates, QWidget* parent = nullptr);

    // Shows the updater's current state; hidden while no update is available.
    void refresh();

    static QString releaseHeadline(const QString& latestReleaseVersion);
    static QString downloadPercentText(double progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UpdateManager& m_updates;
    QLabel* m_symbol;
    ActivitySpinner* m_spinner;
    QLabel* m_text;
    QProgressBar* m_progress;
    QLabel* m_percent;
    QPushButton* m_cancel;
    QPushButton* m_retry;
    QPushButton* m_whatsNew;
    QPushButton* m_updateNow;
};
