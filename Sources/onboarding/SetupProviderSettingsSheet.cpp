/*
 * Builds a window-modal dialog of fixed size in three bands: a header, a scrolling form and a
 * footer with one button. The constructor does all the work and hands the caller's app state and
 * bound texts straight to the form, so edits travel between the fields and those objects without
 * passing through the sheet. The footer button ends the dialog through accept(), and there is no
 * cancel path here that would put earlier values back.
 */
#include "onboarding/SetupProviderSettingsSheet.h"

#include "platform/AppName.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "onboarding/SetupChrome.h"
#include "onboarding/ProviderSettingsFields.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

namespace {
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain QFrame line is drawn in the foreground colour, which is why the style sheet sets
    // "color" and not a background.
    line->setStyleSheet(QStringLiteral("color: %1;").arg(T::hair().name()));
    return line;
}
} // namespace

SetupProviderSettingsSheet::SetupProviderSettingsSheet(AppState& appState, BoundText& apiBaseURLInput,
                                                       BoundText& transcriptionAPIURLInput,
                                                       BoundText& transcriptionAPIKeyInput, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("providerSettingsSheet"));
    // Has to be set before the sheet is shown, since Qt ignores a change of modality on a visible
    // window.
    setWindowModality(Qt::WindowModal);
    // The size never follows the content, so a longer form scrolls and a taller header takes its
    // height from the scroll area.
    setFixedSize(560, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(20, 20, 20, 20);
    headerColumn->setSpacing(8);
    QLabel* title = ThemeLabel::plain(QStringLiteral("Расширенные настройки провайдера"),
                                      T::Typography::display(20, QFont::DemiBold), T::ink(), header);
    title->setObjectName(QStringLiteral("sheetTitle"));
    // The sheet may be narrower than the title in the display face: it wraps, never cuts.
    title->setWordWrap(true);
    headerColumn->addWidget(title);
    QLabel* explanation =
        ThemeLabel::plain(QStringLiteral("Заполни эти поля, если хочешь подключить ") + AppName::displayName() +
                              QStringLiteral(" к другому OpenAI-совместимому провайдеру или указать свои ID моделей."),
                          T::Typography::body(12.5), T::warm(), header);
    explanation->setObjectName(QStringLiteral("sheetExplanation"));
    explanation->setWordWrap(true);
    headerColumn->addWidget(explanation);
    column->addWidget(header);
    column->addWidget(divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The fields inside take the focus; the area brings the focused one into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The form takes the viewport's width, so its fields wrap or shrink to fit. Without this it
    // would stay at its own size, and with the horizontal bar off the overflow would be hard to
    // reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* formBox = new QWidget(scroll);
    auto* formColumn = new QVBoxLayout(formBox);
    formColumn->setContentsMargins(20, 20, 20, 20);
    m_fields = new ProviderSettingsFields(appState, apiBaseURLInput, transcriptionAPIURLInput, transcriptionAPIKeyInput,
                                          true, formBox);
    formColumn->addWidget(m_fields);
    // Takes up the spare height, keeping the fields at the top when the form is shorter than the
    // viewport.
    formColumn->addStretch(1);
    scroll->setWidget(formBox);
    column->addWidget(scroll, 1);
    column->addWidget(divider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Готово"), this);
    m_done->setObjectName(QStringLiteral("sheetDone"));
    // Enter presses this button when the focused widget doesn't use the key itself.
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(m_done);
    column->addLayout(footer);
}
