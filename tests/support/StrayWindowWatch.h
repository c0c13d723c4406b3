#pragma once

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <algorithm>

// Records every top-level window shown while it watches, other than the windows it is
// told to expect and the popups and tooltips that come and go of their own. A widget
// shown before it has a parent is one of them: for a moment it is a window of its own,
// which a window manager may map and hand the keyboard focus to.
class StrayWindowWatch final : public QObject {
public:
    StrayWindowWatch() { qApp->installEventFilter(this); }
    ~StrayWindowWatch() override { qApp->removeEventFilter(this); }

    // A window that may be shown.
    void expect(const QWidget* window) { m_expected.append(window); }
    // What was shown that should not have been, one line each: class, object name, text.
    const QStringList& strays() const { return m_strays; }
    QString report() const { return m_strays.join(QLatin1Char('\n')); }
    void clear() { m_strays.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        const auto* widget = static_cast<const QWidget*>(watched);
        if (!widget->isWindow() || isExpected(widget))
            return false;
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip)
            return false;
        QString line = QString::fromLatin1(widget->metaObject()->className());
        if (!widget->objectName().isEmpty())
            line += QLatin1Char('#') + widget->objectName();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            line += QStringLiteral(" \"%1\"").arg(label->text());
        m_strays.append(line);
        return false;
    }

private:
    bool isExpected(const QWidget* widget) const
    {
        return std::any_of(m_expected.begin(), m_expected.end(),
                           [widget](const QPointer<const QWidget>& expected) { return expected == widget; });
    }

    QList<QPointer<const QWidget>> m_expected;
    QStringList m_strays;
};
