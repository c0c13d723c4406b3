/*
 * Declares a clickable link that sizes and paints itself.
 */
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

// A plain-style link: text and/or a symbol, no bezel.
class AccountLinkButton : public QAbstractButton {
public:
    AccountLinkButton(const QString& text, const QString& symbol, const QFont& font, const QColor& color, bool capsule);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // Larger when the symbol stands alone; sizing and painting both ask here.
    int symbolSize() const { return text().isEmpty() ? 15 : 11; }

    QString m_symbol;
    QColor m_color;
    bool m_capsule;
};
