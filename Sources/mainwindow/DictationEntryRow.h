#pragma once

#include "mainwindow/HoverFadeRow.h"

class MainWindowEnvironment;
class PipelineHistoryItem;
class QPushButton;

// One run on the home tab: time, text, app chip, word count and, on hover, a copy button.
class DictationEntryRow : public HoverFadeRow {
public:
    DictationEntryRow(const PipelineHistoryItem& item, MainWindowEnvironment& environment);

private:
    QPushButton* m_copy;
};
