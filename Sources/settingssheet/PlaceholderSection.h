#pragma once

#include <QString>
#include <QWidget>

// A centred block with a badge, a title and a paragraph, for a section without content.
class PlaceholderSection : public QWidget {
    Q_OBJECT
public:
    PlaceholderSection(const QString& icon, const QString& title, const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
