#pragma once

#include "history/PipelineDebugContentView.h"
#include "ui/QueuedRefresh.h"

#include <QWidget>

class AppState;
class QPushButton;
class QVBoxLayout;

// A fixed 620 × 640 panel inspecting the latest run: a header with the export button, the
// run inspector filled from AppState's latest-run values, and a hint while no run has
// produced data. It keeps no state: every change of AppState builds the inspector again.
// The export hands the newest stored run to the test-case export. Main thread only.
class PipelineDebugPanelView : public QWidget {
    Q_OBJECT
public:
    explicit PipelineDebugPanelView(AppState& appState, QWidget* parent = nullptr);

    // The inspector's values from the state, field by field.
    static PipelineDebugContentView::Values values(const AppState& appState);

    void refresh();

private:
    void exportTestCase();

    AppState& m_appState;
    QPushButton* m_exportButton = nullptr;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_content = nullptr;
    QueuedRefresh m_queuedRefresh{this, [this] { refresh(); }};
};
