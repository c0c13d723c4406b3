/*
 * Gathers the name, version, build and system texts that identify the running program and joins
 * them in diagnosticsText. Bundle values are tried from the most specific key to a fallback, so
 * each getter returns some value. The system name is parsed from os-release files by a small
 * reader that strips quoting and control characters; the version comes from the kernel's version
 * text, reduced to three numbers.
 */
#include "settingswindow/BuildInformation.h"

#include "platform/AppName.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSysInfo>

namespace BuildInformation {

QString appDisplayName(const BundleInfo& bundle)
{
    if (const auto name = bundle.stringValue(QStringLiteral("CFBundleDisplayName")))
        return *name;
    if (const auto name = bundle.stringValue(QStringLiteral("CFBundleName")))
        return *name;
    return AppName::displayName();
}

QString appVersion(const BundleInfo& bundle)
{
    return bundle.stringValue(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("unknown"));
}

QString appBuildNumber(const BundleInfo& bundle)
{
    if (const auto tag = bundle.stringValue(QStringLiteral("ZerbKorvelBuildTag")))
        return *tag;
    return bundle.stringValue(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("unknown"));
}

QString threePartVersion(const QString& text)
{
    // Anchored at the start, with the second and third numbers optional: "7-rc2" captures just 7
    // and yields "7.0.0", while text that starts with no digit yields "0.0.0".
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = leading.match(text.trimmed());
    QStringList parts;
    for (int i = 1; i <= 3; ++i) {
        // An optional group that took no part in the match is captured as an empty string, which
        // the next step turns into 0. A number too large for 64 bits also becomes 0, since
        // toULongLong returns 0 on overflow.
        const QString part = match.hasMatch() ? match.captured(i) : QString();
        // Decimal without leading zeros.
        parts << QString::number(part.isEmpty() ? 0 : part.toULongLong());
    }
    return parts.join(QLatin1Char('.'));
}

QString systemVersion()
{
    return threePartVersion(QSysInfo::kernelVersion());
}

QString architecture()
{
    return QStringLiteral("x86_64");
}

namespace {

// One os-release value: the text after "KEY=", without its quotes and shell escapes.
QString osReleaseValue(const QString& raw)
{
    QString value = raw.trimmed();
    // The length check keeps a lone quote from being taken as both the opening and the closing
    // one.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    QString plain;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // Drops the backslash and keeps the character after it, so a\"b becomes a"b. A backslash
        // at the very end has nothing to escape and stays.
        if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size())
            ++i;
        plain.append(value.at(i));
    }
    // A line of its own: no control characters reach the diagnostics text.
    plain.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    // Trimmed again because quotes may have enclosed spaces, then cut to 120 characters.
    return plain.trimmed().left(120);
}

} // namespace

QString systemName(const QStringList& osReleaseFiles, const QString& kernelVersion)
{
    // A file that cannot be opened, or that gives neither PRETTY_NAME nor NAME, passes the search
    // on to the next path.
    for (const QString& path : osReleaseFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QHash<QString, QString> values;
        // os-release is a short file of KEY=value lines; a large one is not one.
        const QByteArray content = file.read(64 * 1024);
        for (const QString& line : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            // A position of 0 would mean an empty key, so such lines are skipped along with
            // comments and lines without "=". Just the first "=" splits, so a value may contain
            // more of them; a repeated key keeps its last value.
            if (equals > 0 && !line.startsWith(QLatin1Char('#')))
                values.insert(line.left(equals).trimmed(), osReleaseValue(line.mid(equals + 1)));
        }
        if (const QString pretty = values.value(QStringLiteral("PRETTY_NAME")); !pretty.isEmpty())
            return pretty;
        const QString name = values.value(QStringLiteral("NAME"));
        if (!name.isEmpty()) {
            const QString version = values.value(QStringLiteral("VERSION_ID"));
            // NAME=Debian with VERSION_ID="12" gives "Debian 12"; without a version the name
            // stands alone.
            return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
        }
    }
    return QStringLiteral("Linux ") + kernelVersion;
}

QString diagnosticsText(const BundleInfo& bundle, const QString& system)
{
    return appDisplayName(bundle) + QLatin1Char(' ') + appVersion(bundle) + QStringLiteral(" (") +
           appBuildNumber(bundle) + QStringLiteral(")\n") + system + QStringLiteral(" (") + architecture() +
           QLatin1Char(')');
}

} // namespace BuildInformation
