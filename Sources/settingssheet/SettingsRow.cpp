/*
 * Lays out a title over an optional subtitle, with a control at the right. Both labels are created
 * once; setSubtitle only fills and shows or hides the second, so a row can gain or lose its
 * subtitle later without changing the layout.
 */
#include "settingssheet/SettingsRow.h"

#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>

namespace T = ZerbKorvelTheme;

SettingsRow::SettingsRow(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
                         QWidget* parent)
    : QWidget(parent), m_trailing(trailing)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(16);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->setContentsMargins(0, 0, 0, 0);
    m_title = ThemeLabel::plain(title, T::Typography::body(14, QFont::DemiBold), T::ink());
    m_title->setObjectName(QStringLiteral("rowTitle"));
    m_subtitle = ThemeLabel::plain(QString(), T::Typography::body(12.5), T::warm(), ThemeLabel::Wrap::yes);
    m_subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    row->addLayout(column, 1);
    // A null trailing widget is allowed and leaves the row with text only.
    if (m_trailing)
        row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    // Comes last: the labels have the row as parent by now, and showing a label without one would
    // open it as a separate window.
    setSubtitle(subtitle);
}

void SettingsRow::setSubtitle(const std::optional<QString>& subtitle)
{
    const bool shown = subtitle && !subtitle->isEmpty();
    m_subtitle->setText(shown ? *subtitle : QString());
    m_subtitle->setVisible(shown);
}

QString SettingsRow::title() const
{
    return m_title->text();
}

QString SettingsRow::subtitle() const
{
    // isHidden reports the explicit hide, so the answer is right even before the window is on
    // screen, when isVisible would be false.
    return m_subtitle->isHidden() ? QString() : m_subtitle->text();
}
