#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

// A plain icon button: the symbol in the caption size, centred in its square, the whole
// square taking clicks; `rotation` turns the symbol about its centre.
class RunLogIconButton final : public QAbstractButton {
public:
    RunLogIconButton(const QString& symbol, const QColor& colour, int side, QWidget* parent);
    void setSymbol(const QString& symbol, const QColor& colour);
    void setRotation(qreal degrees);
    void setShowsSymbol(bool shows);
    const QColor& colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    QColor m_colour;
    qreal m_rotation = 0;
    bool m_showsSymbol = true;
};
