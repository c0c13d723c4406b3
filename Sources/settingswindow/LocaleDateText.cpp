#include "settingswindow/LocaleDateText.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uvernum.h>

#include <memory>

namespace {

QString fromUnicode(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// A date written from a skeleton ("yMMMd") and a time in one of ICU's styles.
QString format(const QDateTime& when, const QLocale& locale, const char* dateSkeleton, UDateFormatStyle dateStyle,
               icu::DateFormat::EStyle timeStyle)
{
    if (!when.isValid())
        return QString();
    const icu::Locale icuLocale(locale.name().toStdString().c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    std::unique_ptr<icu::DateFormat> time(icu::DateFormat::createTimeInstance(timeStyle, icuLocale));
    if (U_FAILURE(status) || !generator || !time)
        return locale.toString(when.toLocalTime(), QLocale::ShortFormat);
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(dateSkeleton), status);
    icu::SimpleDateFormat date(pattern, icuLocale, status);
    if (U_FAILURE(status))
        return locale.toString(when.toLocalTime(), QLocale::ShortFormat);
    const UDate instant = UDate(when.toMSecsSinceEpoch());
    icu::UnicodeString datePart;
    icu::UnicodeString timePart;
    date.format(instant, datePart);
    time->format(instant, timePart);
    // The date and the time are joined the way the locale joins them ("{1}, {0}" in
    // English, "{1} {0}" in French or Japanese).
    // ICU keeps a glue for each date style; the date's own style picks it.
#if U_ICU_VERSION_MAJOR_NUM >= 71
    const icu::UnicodeString glue = generator->getDateTimeFormat(dateStyle, status);
#else
    Q_UNUSED(dateStyle);
    const icu::UnicodeString glue = generator->getDateTimeFormat();
#endif
    return LocaleDateText::joinDateTime(U_FAILURE(status) ? QString() : fromUnicode(glue), fromUnicode(datePart),
                                        fromUnicode(timePart));
}

} // namespace

namespace LocaleDateText {

QString joinDateTime(const QString& glue, const QString& date, const QString& time)
{
    if (glue.isEmpty())
        return date + QStringLiteral(", ") + time;
    // "{1}" is the date, "{0}" the time; text in apostrophes is literal and "''" is one
    // apostrophe.
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < glue.size(); ++i) {
        const QChar c = glue.at(i);
        if (c == QLatin1Char('\'')) {
            if (i + 1 < glue.size() && glue.at(i + 1) == QLatin1Char('\'')) {
                out += c;
                ++i;
            } else {
                quoted = !quoted;
            }
            continue;
        }
        if (!quoted && c == QLatin1Char('{') && i + 2 < glue.size() && glue.at(i + 2) == QLatin1Char('}')) {
            if (glue.at(i + 1) == QLatin1Char('1')) {
                out += date;
                i += 2;
                continue;
            }
            if (glue.at(i + 1) == QLatin1Char('0')) {
                out += time;
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QLocale timeLocaleFrom(const QByteArray& lcAll, const QByteArray& lcTime, const QByteArray& lang)
{
    // As the C library reads them: LC_ALL over the category, the category over LANG.
    for (const QByteArray& value : {lcAll, lcTime, lang}) {
        if (value.isEmpty())
            continue;
        QByteArray name = value;
        // "fr_FR.UTF-8@euro" names the locale "fr_FR".
        for (const char cut : {'.', '@'})
            if (const qsizetype at = name.indexOf(cut); at >= 0)
                name.truncate(at);
        if (name == "C" || name == "POSIX")
            return QLocale::c();
        const QLocale locale(QString::fromLatin1(name));
        // An unknown name gives the C locale: the next variable may name a real one.
        if (locale.language() != QLocale::C)
            return locale;
    }
    return QLocale::system();
}

QLocale timeLocale()
{
    return timeLocaleFrom(qgetenv("LC_ALL"), qgetenv("LC_TIME"), qgetenv("LANG"));
}

QString abbreviatedDateShortTime(const QDateTime& when, const QLocale& locale)
{
    return format(when, locale, "yMMMd", UDAT_MEDIUM, icu::DateFormat::kShort);
}

QString numericDateStandardTime(const QDateTime& when, const QLocale& locale)
{
    return format(when, locale, "yMd", UDAT_SHORT, icu::DateFormat::kMedium);
}

} // namespace LocaleDateText
