#include "settingswindow/BuildInformation.h"

#include "app/AppName.h"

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
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = leading.match(text.trimmed());
    QStringList parts;
    for (int i = 1; i <= 3; ++i) {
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

QString diagnosticsText(const BundleInfo& bundle, const QString& system)
{
    return appDisplayName(bundle) + QLatin1Char(' ') + appVersion(bundle) + QStringLiteral(" (") +
           appBuildNumber(bundle) + QStringLiteral(")\nmacOS ") + system + QStringLiteral(" (") + architecture() +
           QLatin1Char(')');
}

} // namespace BuildInformation
