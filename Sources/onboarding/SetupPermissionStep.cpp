/*
 * Shows a single permission, picked by the kind given at construction, as a header and a row
 * holding either a granted mark or a request button. The kind selects the texts, the request a
 * click sends, the source of the grant and the polling to run. A click does not redraw the row
 * itself; refreshRow reads the grant again and swaps mark and button. Being shown starts the
 * view's polling for the kinds that have one, and being hidden stops it.
 */
#include "onboarding/SetupPermissionStep.h"

#include "platform/AppName.h"
#include "app/AppState.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "onboarding/SetupChrome.h"
#include "onboarding/SetupView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;
using namespace SetupChrome;

namespace {
// The system's green.
const QColor kGreen(52, 199, 89);

// The permission row's block: the control background with corners of radius 8.
class RoundedBlock final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is taken from the palette at each paint, so a palette change needs no extra
    // handling here.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without this the default pen would add an outline around the block.
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// Filled by position in textsFor, so the order of these members must match the order of the values
// there.
struct Texts {
    QString symbol, title, subtitle, rowTitle, buttonTitle;
};

// Screen recording leaves the switch and is answered by the last return, so every path yields
// texts without a default case.
Texts textsFor(SetupPermissionStep::Kind kind)
{
    const QString name = AppName::displayName();
    switch (kind) {
    case SetupPermissionStep::Kind::microphone:
        return {QStringLiteral("mic.fill"), QStringLiteral("Доступ к микрофону"),
                name + QStringLiteral(" нужен доступ к микрофону, чтобы записывать звук для распознавания."),
                QStringLiteral("Микрофон"), QStringLiteral("Дать доступ")};
    case SetupPermissionStep::Kind::accessibility:
        return {QStringLiteral("hand.raised.fill"), QStringLiteral("Ввод клавиш"),
                name +
                    QStringLiteral(" нужен ввод клавиш (XTest), чтобы вставлять распознанный текст в твои приложения."),
                QStringLiteral("Ввод клавиш"), QStringLiteral("Открыть настройки")};
    case SetupPermissionStep::Kind::screenRecording:
        break;
    }
    return {
        QStringLiteral("camera.viewfinder"), QStringLiteral("Запись экрана"),
        name +
            QStringLiteral(" подстраивает распознавание под текущее приложение (например, правильно пишет имена при "
                           "ответе в почте). Ничего не сохраняется на серверах — у ") +
            name + QStringLiteral(" их и нет."),
        QStringLiteral("Запись экрана"), QStringLiteral("Дать доступ")};
}
} // namespace

// The mark and the button must both exist before the closing refreshRow, which uses them
// unchecked.
SetupPermissionStep::SetupPermissionStep(Kind kind, SetupView& view, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_view(view)
{
    const Texts texts = textsFor(kind);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(24);
    column->addWidget(brandStepHero(texts.symbol, texts.title, texts.subtitle, std::nullopt, this));
    auto* row = new RoundedBlock(this);
    row->setObjectName(QStringLiteral("permissionRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 12, 12, 12);
    auto* icon = symbolLabel(texts.symbol, 18, T::accent(), row);
    icon->setFixedWidth(24);
    line->addWidget(icon);
    line->addWidget(new QLabel(texts.rowTitle, row));
    line->addStretch(1);
    // A container of its own lets the tick and its word be shown and hidden together.
    m_granted = new QWidget(row);
    m_granted->setObjectName(QStringLiteral("permissionGranted"));
    auto* grantedLine = new QHBoxLayout(m_granted);
    grantedLine->setContentsMargins(0, 0, 0, 0);
    grantedLine->addWidget(symbolLabel(QStringLiteral("checkmark.circle.fill"), 16, kGreen, m_granted));
    grantedLine->addWidget(ThemeLabel::plain(QStringLiteral("Разрешено"), font(), kGreen, m_granted));
    line->addWidget(m_granted);
    m_button = new QPushButton(texts.buttonTitle, row);
    m_button->setObjectName(QStringLiteral("permissionButton"));
    line->addWidget(m_button);
    column->addWidget(row);
    column->addStretch(1);
    // The accessibility kind opens settings instead of sending a request, which is why its button
    // carries a different caption.
    connect(m_button, &QPushButton::clicked, this, [this] {
        switch (m_kind) {
        case Kind::microphone:
            m_view.requestMicPermission();
            break;
        case Kind::accessibility:
            m_view.openAccessibilitySettings();
            break;
        case Kind::screenRecording:
            // The request itself updates the grant flag and opens the pane while it is missing.
            m_view.appState().permissionRequests().requestScreenCapturePermission();
            break;
        }
    });
    // Until this runs neither widget is hidden, and the row would show the mark and the button
    // side by side.
    refreshRow();
}

// The first two kinds read flags kept in the view's state, so they are as fresh as its last
// update; screen recording asks the permission requests directly on every call.
bool SetupPermissionStep::isGranted() const
{
    switch (m_kind) {
    case Kind::microphone:
        return m_view.state().micPermissionGranted;
    case Kind::accessibility:
        return m_view.state().accessibilityGranted;
    case Kind::screenRecording:
        break;
    }
    return m_view.appState().permissionRequests().hasScreenRecordingPermission();
}

// One reading drives both widgets, so exactly one of them is left visible.
void SetupPermissionStep::refreshRow()
{
    const bool granted = isGranted();
    m_granted->setVisible(granted);
    m_button->setVisible(!granted);
}

// The microphone kind starts nothing. Every start here needs its counterpart in hideEvent, so a
// kind added to one must be added to the other.
void SetupPermissionStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_kind == Kind::accessibility)
        m_view.startAccessibilityPolling();
    else if (m_kind == Kind::screenRecording)
        m_view.startScreenRecordingPolling();
}

// Stops what showEvent started; otherwise the view would go on polling for a step that is no
// longer on screen.
void SetupPermissionStep::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_kind == Kind::accessibility)
        m_view.stopAccessibilityPolling();
    else if (m_kind == Kind::screenRecording)
        m_view.stopScreenRecordingPolling();
}
