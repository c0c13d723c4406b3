#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

// One line of text, cut with an ellipsis at the tail when it does not fit.
class RunLogElidedLabel final : public QLabel {
public:
    RunLogElidedLabel(const QString& text, const QFont& font, QWidget* parent);
    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateElided();
    QString m_full;
};
