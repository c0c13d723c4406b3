/*
 * Builds a header once and a scrolling body whose content is thrown away and built again by every
 * refresh(). A signal from AppState goes through m_queuedRefresh to refresh(), which collects the
 * run's values with values(), puts them into a new PipelineDebugContentView and swaps that into
 * m_body. The export path is separate: it reads the stored history at the moment of the click. The
 * constructor has to create m_exportButton and m_body before its closing refresh(), which uses
 * both without a check.
 */
#include "history/PipelineDebugPanelView.h"

#include "app/AppState.h"
#include "ui/ThemeLabel.h"
#include "history/TestCaseExporter.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
using Look = PipelineDebugContentView;
} // namespace

PipelineDebugPanelView::PipelineDebugPanelView(AppState& appState, QWidget* parent)
    : QWidget(parent), m_appState(appState)
{
    setObjectName(QStringLiteral("PipelineDebugPanelView"));
    setFixedSize(620, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(ThemeLabel::plain(QStringLiteral("Конвейер Отладка"), Look::scaledFont(1.3),
                                        palette().color(QPalette::WindowText)));
    titles->addWidget(ThemeLabel::plain(QStringLiteral("Live data for the transcription + post-processing pipeline."),
                                        QApplication::font(), Look::secondaryColour()));
    header->addLayout(titles);
    header->addStretch();
    m_exportButton = new QPushButton(QStringLiteral("Export Test Case…"));
    m_exportButton->setObjectName(QStringLiteral("exportTestCase"));
    connect(m_exportButton, &QPushButton::clicked, this, &PipelineDebugPanelView::exportTestCase);
    header->addWidget(m_exportButton, 0, Qt::AlignTop);
    layout->addLayout(header);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider);

    // Long values need more than the panel's height: the inspector scrolls under the
    // header rather than squeezing its boxes and buttons flat.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("inspectorScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The controls inside take the focus; the area brings the focused one into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The area sizes the body to the viewport's width, so long texts have to wrap or scroll in
    // their own boxes; with the horizontal bar off, a wider body would be cut at the right edge.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    // A layout of its own for the replaceable content: refresh() adds to and removes from it,
    // while the stretch after it in bodyColumn stays last and keeps short content at the top.
    m_body = new QVBoxLayout;
    m_body->setSpacing(16);
    bodyColumn->addLayout(m_body);
    bodyColumn->addStretch();
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    // Changes go through the queue object, while the first fill below is a direct call, so the
    // panel has content when the constructor returns.
    connect(&m_appState, &AppState::objectWillChange, this, [this] { m_queuedRefresh.request(); });
    refresh();
}

// The initialiser is positional, so its order must be the field order of Values. Most fields are
// plain QStrings, and two swapped entries would compile and show under the wrong titles.
PipelineDebugContentView::Values PipelineDebugPanelView::values(const AppState& s)
{
    return {s.runInspection().debugStatusMessage(),           s.runInspection().lastPostProcessingStatus(),
            s.runInspection().lastContextSummary(),           s.runInspection().lastContextScreenshotStatus(),
            s.runInspection().lastContextScreenshotDataURL(), s.runInspection().lastRawTranscript(),
            s.runInspection().lastPostProcessedTranscript(),  s.runInspection().lastPostProcessingPrompt()};
}

void PipelineDebugPanelView::refresh()
{
    m_exportButton->setEnabled(!m_appState.pipelineHistory().isEmpty());
    if (m_content) {
        // Out of the tree at once, deleted once the current event is done.
        m_body->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr);
        // A plain delete could destroy a widget whose own event handler is still on the call
        // stack, such as a button inside the inspector.
        m_content->deleteLater();
    }
    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new PipelineDebugContentView(values(m_appState)));
    // Both texts must be empty for the hint: a run that left a context summary but an empty
    // transcript shows none.
    if (m_appState.runInspection().lastContextSummary().isEmpty() &&
        m_appState.runInspection().lastRawTranscript().isEmpty()) {
        auto* hint = ThemeLabel::plain(QStringLiteral("Run a dictation pass to populate debug output."),
                                       Look::scaledFont(0.85), Look::secondaryColour());
        hint->setObjectName(QStringLiteral("populateHint"));
        column->addWidget(hint);
    }
    m_body->addWidget(m_content);
}

void PipelineDebugPanelView::exportTestCase()
{
    const QList<PipelineHistoryItem>& history = m_appState.pipelineHistory();
    // first() needs a non-empty list, so the check is made here too and does not rely on the
    // button state set by the last refresh().
    if (history.isEmpty())
        return;
    TestCaseExporter::exportWithSavePanel(history.first(), AudioStorage::audioStorageDirectory());
}
