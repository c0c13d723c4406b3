#pragma once

#include <QAbstractButton>
#include <QString>

// The round button: the symbol on a circle of the accent colour at 15 %.
class AudioPlayButton final : public QAbstractButton {
public:
    explicit AudioPlayButton(QWidget* parent);
    void setSymbol(const QString& symbol);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
};
