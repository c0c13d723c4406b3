#pragma once

#include <QPlainTextEdit>

class QResizeEvent;

// A read-only text box as tall as the lines its text takes at the width it gets, wrapped
// lines included, up to 160 points; past that it scrolls.
class ValueBox final : public QPlainTextEdit {
public:
    static constexpr int maxHeight = 160;
    // A little room below the last line, which the box otherwise scrolls to reach.
    static constexpr int slack = 4;

    ValueBox();
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_extraLines = 0;
};
