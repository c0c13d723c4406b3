#pragma once

#include <QLabel>
#include <QString>

// A text cut to its first two wrapped lines, the second one elided when more follows.
class TwoLineLabel final : public QLabel {
public:
    TwoLineLabel(const QString& text, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout(int width);

    QString m_fullText;
};
