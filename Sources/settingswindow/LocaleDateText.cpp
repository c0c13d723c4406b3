#include "settingswindow/LocaleDateText.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace {

QString fromUnicode(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// A date written from a skeleton ("yMMMd") and a time in one of ICU's styles.
QString format(const QDateTime& when, const QLocale& locale, const char* dateSkeleton,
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
    return fromUnicode(datePart) + QStringLiteral(", ") + fromUnicode(timePart);
}

} // namespace

namespace LocaleDateText {

QString abbreviatedDateShortTime(const QDateTime& when, const QLocale& locale)
{
    return format(when, locale, "yMMMd", icu::DateFormat::kShort);
}

QString numericDateStandardTime(const QDateTime& when, const QLocale& locale)
{
    return format(when, locale, "yMd", icu::DateFormat::kMedium);
}

} // namespace LocaleDateText
