#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextDocument>
#include <QWidget>

#include <memory>

// One text of several runs, each with its own font and colour, wrapping within its
// width; the text is never interpreted as markup.
class RunsLabel : public QWidget {
    Q_OBJECT
public:
    struct Run {
        QString text;
        QFont font;
        QColor color;
    };
    explicit RunsLabel(QList<Run> runs, qreal lineSpacing = 0, Qt::Alignment alignment = Qt::AlignLeft,
                       QWidget* parent = nullptr);
    void setRuns(QList<Run> runs);
    // The runs' texts joined, as shown.
    QString text() const;
    const QList<Run>& runs() const { return m_runs; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QList<Run> m_runs;
    qreal m_lineSpacing;
    Qt::Alignment m_alignment;
    std::unique_ptr<QTextDocument> m_doc;
};
