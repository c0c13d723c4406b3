#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>

// A label of at most `maxLines` lines (wrapped at word boundaries) that shrinks its font,
// down to `minimumScale` of its size, before its text would be cut, and below that elides
// its last line with "…". A one-line label keeps the height of its full size; a wrapped
// one is as tall as the lines it shows.
class ShrinkingLabel : public QLabel {
    Q_OBJECT
public:
    ShrinkingLabel(const QString& text, const QFont& font, qreal minimumScale, QWidget* parent = nullptr,
                   int maxLines = 1);
    const QString& fullText() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    // The text broken into lines `room` wide in `font`, the last of them holding the rest.
    QStringList wrapped(const QFont& font, int room) const;
    QString m_text;
    QFont m_font;
    qreal m_minimumScale;
    int m_maxLines;
};
