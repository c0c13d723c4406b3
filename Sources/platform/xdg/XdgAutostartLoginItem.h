#pragma once

#include "platform/LoginItemService.h"

#include <QString>

// The login item as an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<id>.desktop,
// as the freedesktop autostart rules describe). The entry starts
// our own executable only; it counts as enabled when it exists, runs that executable
// and is not hidden or switched off.
class XdgAutostartLoginItem : public LoginItemService {
public:
    // `executablePath` is the program the entry starts; empty when there is none the
    // desktop may start (a build tree): registering then fails, and unregistering leaves
    // the entry (another copy's) alone.
    XdgAutostartLoginItem(QString entryPath, QString executablePath, QString displayName);

    ItemStatus status() const override;
    Status registerItem() override;
    Status unregisterItem() override;

    // Called once at start, before the status is read: an entry that is switched on but
    // starts another path (the copy was moved, or an older build wrote it) is written
    // anew for our executable. Leaves a missing or switched-off entry, and everything
    // when there is no executable, as it is. True when it rewrote the entry.
    bool followExecutable();

    // The Exec value that starts the executable: the path quoted as the Desktop Entry
    // rules ask, with no arguments.
    static QString execLine(const QString& executablePath);
    static QString defaultEntryPath(const QString& identifier);

    const QString& entryPath() const { return m_entryPath; }

private:
    QString m_entryPath;
    QString m_executablePath;
    QString m_displayName;
};
