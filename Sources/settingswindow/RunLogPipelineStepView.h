#pragma once

#include <QString>
#include <QWidget>

// A numbered step of the pipeline: the number in an accent badge beside the title and
// the step's content, on the control background at half opacity.
class RunLogPipelineStepView final : public QWidget {
public:
    RunLogPipelineStepView(int number, const QString& title, QWidget* content, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};
