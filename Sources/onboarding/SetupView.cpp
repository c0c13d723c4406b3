#include "onboarding/SetupView.h"

#include "app/AppName.h"
#include "app/ZerbKorvelTheme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

SetupView::SetupView(AppState&, std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent), m_onComplete(std::move(onComplete))
{
    setObjectName(QStringLiteral("SetupView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, T::paper());
    pal.setColor(QPalette::WindowText, T::ink());
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 64, 48, 48);
    layout->setSpacing(16);
    auto* title = new QLabel(AppName::displayName());
    title->setTextFormat(Qt::PlainText);
    title->setFont(T::Typography::display(30));
    layout->addWidget(title);
    auto* note = new QLabel(QStringLiteral(
        "Вход в аккаунт и выдача разрешений в этой сборке ещё не готовы. Без входа диктовка не включится."));
    note->setObjectName(QStringLiteral("setupUnavailableNote"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(T::Typography::body(14));
    layout->addWidget(note);
    layout->addStretch();
    auto* done = new QPushButton(QStringLiteral("Готово"));
    done->setObjectName(QStringLiteral("finishSetup"));
    connect(done, &QPushButton::clicked, this, [this] {
        if (m_onComplete)
            m_onComplete();
    });
    layout->addWidget(done, 0, Qt::AlignRight);
}
