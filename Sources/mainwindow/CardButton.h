#pragma once

#include "mainwindow/CardFrame.h"

#include <QAbstractButton>

#include <optional>

// A whole-area button whose look is painted by a card behind its children. It has a resting
// and a selected look and is drawn between the two by its emphasis (0 resting, 1 selected),
// so that a change of selection moves rather than jumps.
class CardButton : public QAbstractButton {
public:
    CardButton(CardFrame::Look off, CardFrame::Look on, std::optional<CardFrame::Look> shadowOff = std::nullopt,
               std::optional<CardFrame::Look> shadowOn = std::nullopt);
    qreal emphasis() const { return m_emphasis; }
    void setEmphasis(qreal emphasis);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CardFrame::Look m_off;
    CardFrame::Look m_on;
    std::optional<CardFrame::Look> m_shadowOff;
    std::optional<CardFrame::Look> m_shadowOn;
    qreal m_emphasis = 0;
};
