#pragma once

#include "mainwindow/HoverFadeRow.h"

class MainWindowEnvironment;
class PipelineHistoryItem;

// One listed run: local time with the fixed zone label, the text in full, date, app and
// word count, and the copy button, which shows while the pointer is over the row. Copying
// is the row's only action: runs are played and deleted in the settings window's run log.
class HistoryRowExpanded : public HoverFadeRow {
public:
    HistoryRowExpanded(const PipelineHistoryItem& item, MainWindowEnvironment& environment);
};
