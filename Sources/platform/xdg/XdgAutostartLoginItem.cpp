#include "platform/xdg/XdgAutostartLoginItem.h"

#include "platform/AppPaths.h"
#include "settings/PrivateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

XdgAutostartLoginItem::XdgAutostartLoginItem(QString entryPath, QString executablePath, QString displayName)
    : m_entryPath(std::move(entryPath)), m_executablePath(std::move(executablePath)),
      m_displayName(std::move(displayName))
{
}

QString XdgAutostartLoginItem::defaultEntryPath(const QString& identifier)
{
    return AppPaths::configBase() + QStringLiteral("/autostart/") + identifier + QStringLiteral(".desktop");
}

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
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

LoginItemService::ItemStatus XdgAutostartLoginItem::status() const
{
    QFile file(m_entryPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return ItemStatus::NotRegistered;
    bool inEntry = false;
    bool execMatches = false;
    bool disabled = false;
    const QString expectedExec = execLine(m_executablePath);
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Exec"))
            execMatches = value == expectedExec;
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            disabled = true;
        else if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            disabled = true;
    }
    return execMatches && !disabled ? ItemStatus::Enabled : ItemStatus::NotRegistered;
}

Status XdgAutostartLoginItem::registerItem()
{
    if (m_executablePath.isEmpty() || !QFileInfo(m_executablePath).isExecutable())
        return Status::failure(QStringLiteral("the application's executable was not found"));
    AppPaths::ensurePrivateFolder(QFileInfo(m_entryPath).path());
    QString name = m_displayName;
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
    QFile file(m_entryPath);
    if (!file.exists())
        return Status::success();
    if (!file.remove())
        return Status::failure(file.errorString());
    return Status::success();
}
