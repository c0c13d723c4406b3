#include "menubar/MenuBarView.h"

#include "app/AppName.h"
#include "app/AppState.h"
#include "app/ZerbKorvelTheme.h"
#include "platform/BundleInfo.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

MenuBarView::MenuBarView(AppState& appState, QWidget* parent) : QWidget(parent), m_appState(appState)
{
    setObjectName(QStringLiteral("MenuBarView"));
    setFixedWidth(340);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, T::surface());
    pal.setColor(QPalette::WindowText, T::ink());
    pal.setColor(QPalette::ButtonText, T::ink());
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 10);
    layout->setSpacing(6);

    auto* header = new QHBoxLayout;
    auto* nameColumn = new QVBoxLayout;
    auto* name = new QLabel(AppName::displayName());
    name->setTextFormat(Qt::PlainText);
    name->setFont(T::Typography::body(13.5, QFont::DemiBold));
    auto* version = new QLabel(QStringLiteral("v") + appVersion());
    version->setTextFormat(Qt::PlainText);
    version->setFont(T::Typography::mono(10, QFont::Normal));
    nameColumn->addWidget(name);
    nameColumn->addWidget(version);
    header->addLayout(nameColumn);
    header->addStretch();
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("statusPill"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(T::Typography::body(11, QFont::Medium));
    header->addWidget(m_status);
    layout->addLayout(header);

    const auto addCommand = [&](const QString& objectName, const QString& title, const QString& notification) {
        auto* button = new QPushButton(title);
        button->setObjectName(objectName);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 4px;"));
        connect(button, &QPushButton::clicked, this, [this, notification] {
            Q_EMIT commandTriggered();
            NotificationCenter::defaultCenter().post(notification);
        });
        layout->addWidget(button);
    };
    addCommand(QStringLiteral("openMainWindow"), QStringLiteral("Открыть ZerbKorvel"),
               QStringLiteral("ZerbKorvelShowMainWindow"));
    addCommand(QStringLiteral("openSettings"), QStringLiteral("Настройки"), QStringLiteral("showSettings"));
    addCommand(QStringLiteral("rerunSetup"), QStringLiteral("Повторить настройку"), QStringLiteral("showSetup"));

    auto* quit = new QPushButton(QStringLiteral("Выйти из ") + AppName::displayName());
    quit->setObjectName(QStringLiteral("quit"));
    quit->setFlat(true);
    quit->setFocusPolicy(Qt::NoFocus);
    quit->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 4px; color: #a14e33;"));
    connect(quit, &QPushButton::clicked, qApp, &QApplication::quit, Qt::QueuedConnection);
    layout->addWidget(quit);

    connect(&m_appState, &AppState::objectWillChange, this, [this] {
        QMetaObject::invokeMethod(this, &MenuBarView::refresh, Qt::QueuedConnection);
    });
    refresh();
}

QString MenuBarView::appVersion()
{
    return BundleInfo::main().stringValue(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("1.0"));
}

QString MenuBarView::statusText(bool isRecording, bool isTranscribing)
{
    if (isRecording)
        return QStringLiteral("Запись");
    if (isTranscribing)
        return QStringLiteral("Распознаю");
    return QStringLiteral("Готово");
}

void MenuBarView::refresh()
{
    m_status->setText(statusText(m_appState.isRecording(), m_appState.isTranscribing()));
}
