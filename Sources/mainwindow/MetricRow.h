#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLayout;

// One line of the home aside's summary: a big figure with an optional unit, a caption,
// a dashed rule under every row but the last.
class MetricRow : public QWidget {
    Q_OBJECT
public:
    MetricRow(const QString& value, const std::optional<QString>& unit, const QString& label,
              const std::optional<QString>& delta, bool isLast, bool monoValue = false, QWidget* parent = nullptr);
    // The room above and below the row's texts (18 unless a short column draws it in).
    void setVerticalPadding(int padding);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Lowers the caption until its first line stands on the figure's baseline.
    void alignCaption();
    bool m_isLast;
    QLabel* m_value = nullptr;
    QLabel* m_caption = nullptr;
    QLayout* m_captionColumn = nullptr;
};
