#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// What the settings window opens outside itself. Main thread; each call returns at once.
class SettingsLinks {
public:
    virtual ~SettingsLinks() = default;
    // Hands a web page to the desktop's browser; false when refused or not opened.
    virtual bool openWebPage(const QUrl& url) = 0;
    // Opens the desktop's own list of programs started at login; false when it has none.
    virtual bool openLoginItemsSettings() = 0;
};

// The desktop's browser and settings. Only http and https addresses are handed on.
class DesktopSettingsLinks final : public SettingsLinks {
public:
    static DesktopSettingsLinks& shared();
    bool openWebPage(const QUrl& url) override;
    bool openLoginItemsSettings() override;

    // The program and arguments that show the autostart list on the desktop named by
    // $XDG_CURRENT_DESKTOP (colon-separated), given a lookup of programs on the PATH
    // (empty: not installed); none when the desktop has no such list.
    static std::optional<QStringList> loginItemsCommand(const QString& currentDesktop,
                                                        const std::function<QString(const QString&)>& findExecutable);
    static bool isOpenableWebAddress(const QUrl& url);
};
