/*
 * Keeps a small desktop file in step with one executable path, and treats that file as the only
 * record of whether the login item is on. Nothing is cached: the status and the start-up
 * correction both parse the file again and compare its Exec text with what execLine() would write
 * now. Registering uses the same execLine(), so a fresh entry matches on the next read. An empty
 * executable path stops each operation before it touches the disk.
 */
#include "platform/xdg/XdgAutostartLoginItem.h"

#include "platform/AppPaths.h"
#include "platform/PrivateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <optional>

XdgAutostartLoginItem::XdgAutostartLoginItem(QString entryPath, QString executablePath, QString displayName)
    : m_entryPath(std::move(entryPath)), m_executablePath(std::move(executablePath)),
      m_displayName(std::move(displayName))
{
}

QString XdgAutostartLoginItem::defaultEntryPath(const QString& identifier)
{
    return AppPaths::configBase() + QStringLiteral("/autostart/") + identifier + QStringLiteral(".desktop");
}

// For example, /opt/a$b/50% becomes "/opt/a\\$b/50%%", and one backslash in the path ends up as
// four.
QString XdgAutostartLoginItem::execLine(const QString& executablePath)
{
    // Quoting rule: inside double quotes, ", `, $ and \ take a backslash. The string
    // escape rule then doubles every backslash once more, and % is a field code, so it
    // is written as %%.
    QString quoted;
    for (const QChar c : executablePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // Has to follow the loop, so that the backslashes added there are doubled too.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

namespace {

// exec stays unset when the group has no Exec key, and an unset value equals no path, so such an
// entry never counts as ours.
struct EntryState {
    bool exists = false;
    std::optional<QString> exec;
    bool disabled = false;
};

// A file that cannot be opened reads the same as a missing one. When Exec is repeated the last one
// wins, while a single switched-off key is enough to set disabled.
EntryState readEntry(const QString& path)
{
    EntryState state;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return state;
    state.exists = true;
    bool inEntry = false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Keys count only inside this group; an Exec under another header, such as [Desktop
            // Action New], is passed over.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        // Splitting at the first = keeps later ones in the value, as in Exec="/opt/a=b/app".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Exec"))
            state.exec = value;
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            state.disabled = true;
        else if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            state.disabled = true;
    }
    return state;
}

} // namespace

LoginItemService::ItemStatus XdgAutostartLoginItem::status() const
{
    if (m_executablePath.isEmpty())
        return ItemStatus::NotRegistered;
    const EntryState entry = readEntry(m_entryPath);
    // An exact text comparison: the same program written without quotes or with arguments does not
    // match.
    const bool execMatches = entry.exec == execLine(m_executablePath);
    return execMatches && !entry.disabled ? ItemStatus::Enabled : ItemStatus::NotRegistered;
}

bool XdgAutostartLoginItem::followExecutable()
{
    if (m_executablePath.isEmpty())
        return false;
    const EntryState entry = readEntry(m_entryPath);
    if (!entry.exists || entry.disabled || entry.exec == execLine(m_executablePath))
        return false;
    // A failed write gives false as well, just like an entry that needed no change.
    return registerItem().ok();
}

// Replaces the whole file, so a Hidden=true line or keys added by others are gone afterwards and
// the entry is switched on.
Status XdgAutostartLoginItem::registerItem()
{
    // A build folder may go away or be rebuilt: the login item never points into one.
    if (m_executablePath.isEmpty())
        return Status::failure(QStringLiteral("the program runs from its build folder; install it first"));
    if (!QFileInfo(m_executablePath).isExecutable())
        return Status::failure(QStringLiteral("the application's executable was not found"));
    AppPaths::ensurePrivateFolder(QFileInfo(m_entryPath).path());
    QString name = m_displayName;
    // A line break in the name would end the Name line and turn the rest into a line of its own.
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QString entry;
    QTextStream out(&entry);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << name << "\n"
        << "Exec=" << execLine(m_executablePath) << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    out.flush();
    // Created 0600 from the start: the entry names the program that runs at every login.
    return PrivateFile::writeAtomically(m_entryPath, entry.toUtf8());
}

Status XdgAutostartLoginItem::unregisterItem()
{
    // A build tree has no entry of its own; the one there starts an installed copy.
    if (m_executablePath.isEmpty())
        return Status::success();
    QFile file(m_entryPath);
    // An entry already gone counts as success, so unregistering twice is harmless.
    if (!file.exists())
        return Status::success();
    if (!file.remove())
        return Status::failure(file.errorString());
    return Status::success();
}
