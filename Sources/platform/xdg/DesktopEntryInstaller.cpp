/*
 * Copies a program's desktop entry and icons into a data folder, rewriting the entry on the way so
 * that it starts the given executable. runCommand finds the running program and hands its folder
 * to install, which collects all contents in memory, passes the entry through pointedAt, and then
 * writes the files one by one. A failure while reading leaves the target untouched; a failure
 * while writing leaves the files already written in place.
 */
#include "platform/xdg/DesktopEntryInstaller.h"

#include "platform/AppPaths.h"
#include "platform/xdg/ProgramLocation.h"
#include "platform/xdg/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace DesktopEntryInstaller {

namespace {

// No value means the file could not be opened; an empty file gives an empty array.
std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Whole or not at all, readable by the desktop (the umask decides, as for any file the
// user makes).
Status writeFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return Status::failure(QStringLiteral("cannot create the folder of ") + path);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // or short write leaves the old file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Status::failure(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
    return Status::success();
}

} // namespace

// Edits line by line and leaves other groups, comments and unknown keys as they are. A final
// newline yields an empty last element, which the join turns back into that newline.
QString pointedAt(const QString& entryText, const QString& executable)
{
    QStringList lines = entryText.split(QLatin1Char('\n'));
    bool inMainGroup = false;
    bool namesFakeInput = false;
    // Index of the main group's last line with a key, or of its header while no key has been seen;
    // -1 means there is no main group.
    qsizetype lastMainKey = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString& line = lines[i];
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line.trimmed() == QLatin1String("[Desktop Entry]");
            if (inMainGroup)
                lastMainKey = i;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        lastMainKey = i;
        // The whole key must match, so a localized key such as "Name[de]" passes through
        // unchanged.
        const QString key = line.left(eq).trimmed();
        if (key == QLatin1String("Exec")) {
            line = QStringLiteral("Exec=") + XdgAutostartLoginItem::execLine(executable);
        } else if (key == QLatin1String("TryExec")) {
            // A plain string value: only the string escapes apply.
            QString value = executable;
            // A path /opt/a\b is written as /opt/a\\b.
            value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            line = QStringLiteral("TryExec=") + value;
        } else if (key == QLatin1String(waylandInterfacesKey)) {
            namesFakeInput = true;
            // Keeps the interfaces already listed and appends only the missing ones: "x,
            // org_kde_kwin_fake_input" becomes
            // "x,org_kde_kwin_fake_input,org_kde_plasma_window_management".
            QStringList interfaces = line.mid(eq + 1).trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (QString& name : interfaces)
                name = name.trimmed();
            for (const char* wanted : waylandInterfaces) {
                if (!interfaces.contains(QLatin1String(wanted)))
                    interfaces.append(QLatin1String(wanted));
            }
            line = QLatin1String(waylandInterfacesKey) + QLatin1Char('=') + interfaces.join(QLatin1Char(','));
        }
    }
    // An entry of an older copy lacks the key; KWin reads it from this one.
    if (!namesFakeInput && lastMainKey >= 0) {
        QStringList interfaces;
        for (const char* wanted : waylandInterfaces)
            interfaces.append(QLatin1String(wanted));
        lines.insert(lastMainKey + 1, QLatin1String(waylandInterfacesKey) + QLatin1Char('=') + interfaces.join(u','));
    }
    return lines.join(QLatin1Char('\n'));
}

Result<QStringList> install(const QString& identifier, const QString& dataFolder, const QString& executable,
                            const QString& targetDataHome)
{
    const QString entryName = QStringLiteral("applications/") + identifier + QStringLiteral(".desktop");
    const std::optional<QByteArray> entry = readFile(dataFolder + QLatin1Char('/') + entryName);
    if (!entry)
        return Result<QStringList>::failure(QStringLiteral("no desktop entry at ") + dataFolder + QLatin1Char('/') +
                                            entryName);

    // Everything is read before anything is written: the source may be the target itself
    // (a program installed with the prefix ~/.local).
    QList<std::pair<QString, QByteArray>> files;
    const QDir hicolor(dataFolder + QStringLiteral("/icons/hicolor"));
    // A missing hicolor folder lists nothing and so ends in the "no icon" failure below.
    for (const QString& size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        for (const char* suffix : {".png", ".svg"}) {
            const QString name =
                QStringLiteral("icons/hicolor/") + size + QStringLiteral("/apps/") + identifier + QLatin1String(suffix);
            const QString source = dataFolder + QLatin1Char('/') + name;
            // A size may have either format, both or neither; only an icon that exists but cannot
            // be read stops the install.
            if (!QFileInfo(source).isFile())
                continue;
            const std::optional<QByteArray> bytes = readFile(source);
            if (!bytes)
                return Result<QStringList>::failure(QStringLiteral("cannot read ") + source);
            files.append({name, *bytes});
        }
    }
    if (files.isEmpty())
        return Result<QStringList>::failure(QStringLiteral("no icon under ") + hicolor.path());
    // The entry last: the menu lists it once the icon it names is there.
    files.append({entryName, pointedAt(QString::fromUtf8(*entry), executable).toUtf8()});

    QStringList written;
    for (const auto& [name, bytes] : files) {
        const QString target = targetDataHome + QLatin1Char('/') + name;
        // Files written before this one stay; their names are not returned.
        if (const Status status = writeFile(target, bytes); !status)
            return Result<QStringList>::failure(status.error());
        written.append(target);
    }
    return written;
}

int runCommand(const QString& identifier, const QString& executablePath)
{
    const ProgramLocation program(executablePath);
    // Refused before anything is read or written, since the entry would name the program inside
    // the build folder.
    if (program.kind() == ProgramLocation::Kind::buildTree) {
        std::fprintf(stderr, "zerbkorvel: this program runs from its build folder; install it (cmake --install) "
                             "or use a release copy\n");
        return 1;
    }
    const Result<QStringList> written =
        install(identifier, program.dataFolder(), program.executable(), AppPaths::applicationSupportBase());
    if (!written) {
        std::fprintf(stderr, "zerbkorvel: %s\n", written.error().toLocal8Bit().constData());
        return 1;
    }
    for (const QString& path : written.value())
        std::printf("wrote %s\n", path.toLocal8Bit().constData());
    return 0;
}

} // namespace DesktopEntryInstaller
