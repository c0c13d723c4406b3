#pragma once

#include <QAbstractButton>

// The card look shared by the preset rows and the capture row's main button: a rounded
// card, tinted and outlined in the accent colour when selected, with a leading symbol, a
// title and an optional subtitle.
class ShortcutChoiceCard final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ShortcutChoiceCard(QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setSymbol(const QString& symbolName);
    QString symbol() const { return m_symbol; }
    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setSubtitle(const QString& subtitle);
    QString subtitle() const { return m_subtitle; }
    void setTitleUsesMonospace(bool monospace);
    bool titleUsesMonospace() const { return m_monospace; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;

    bool m_selected = false;
    bool m_monospace = false;
    QString m_symbol;
    QString m_title;
    QString m_subtitle;
};
