/*
 * Turns one run record into a keyed JSON object and back, and maps its intent to and from a fixed
 * text. Encoding writes required members unconditionally and optional ones through putOptional().
 * Decoding sends each member through a Decoder that remembers a failure instead of stopping, so
 * fromJson() reads all members first and decides once at the end. Both directions share rawValue()
 * and the 2001 offset, which keeps a record's intent and timestamp the same after a round trip.
 */
#include "history/PipelineHistoryItem.h"

#include <QHashFunctions>
#include <QJsonValue>

#include <cmath>
#include <utility>

namespace PipelineHistoryItemIntents {

QString rawValue(PipelineHistoryItemIntent intent)
{
    switch (intent) {
    case PipelineHistoryItemIntent::dictation:
        return QStringLiteral("dictation");
    case PipelineHistoryItemIntent::commandAutomatic:
        return QStringLiteral("command:automatic");
    case PipelineHistoryItemIntent::commandManual:
        return QStringLiteral("command:manual");
    }
    // Reached only by a value outside the enum, for example from a cast. The switch has no default
    // label, so a compiler can warn when a new intent lacks its case.
    return QStringLiteral("dictation");
}

std::optional<PipelineHistoryItemIntent> fromRawValue(const QString& raw)
{
    // Comparing against rawValue() keeps the texts in one place. A new intent must also be added
    // to this list, or its own raw value would read back as none.
    for (auto intent : {PipelineHistoryItemIntent::dictation, PipelineHistoryItemIntent::commandAutomatic,
                        PipelineHistoryItemIntent::commandManual}) {
        if (raw == rawValue(intent))
            return intent;
    }
    return std::nullopt;
}

} // namespace PipelineHistoryItemIntents

size_t qHash(PipelineHistoryItemIntent intent, size_t seed) noexcept
{
    return qHash(PipelineHistoryItemIntents::rawValue(intent), seed);
}

PipelineHistoryItem::PipelineHistoryItem(Fields fields) : m_fields(std::move(fields)) {}

namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the reference date of the
// keyed date encoding.
constexpr qint64 referenceDateOffsetSeconds = 978307200;

// QUuid writes lower-case hex digits, hence the explicit upper-casing.
QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A present but empty text is written as "", while an absent one leaves no key, so the two stay
// distinct after decoding.
void putOptional(QJsonObject& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

// Decoding fails as a whole on the first missing or mistyped member.
class Decoder {
public:
    explicit Decoder(const QJsonObject& object) : m_object(object) {}

    bool failed() const { return m_failed; }

    // A failure returns a null string and decoding carries on; the result may be used only once
    // failed() has been found false.
    QString required(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isString()) {
            m_failed = true;
            return {};
        }
        return value.toString();
    }

    // A missing key and a JSON null both mean absent and are no failure; a number or an object
    // under the key is one.
    std::optional<QString> optional(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            m_failed = true;
            return std::nullopt;
        }
        return value.toString();
    }

    // Whole numbers pass too, since JSON has a single number type. The result is empty exactly
    // when this call has set the failure flag.
    std::optional<double> number(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isDouble() || !std::isfinite(value.toDouble())) {
            m_failed = true;
            return std::nullopt;
        }
        return value.toDouble();
    }

private:
    // Held by reference: the object must outlive the decoder, as fromJson()'s parameter does.
    const QJsonObject& m_object;
    // Set by the first failure and never cleared, so one check after the last read covers every
    // member.
    bool m_failed = false;
};

} // namespace

QJsonObject PipelineHistoryItem::toJson() const
{
    const Fields& f = m_fields;
    QJsonObject o;
    o.insert(QLatin1String("intent"), PipelineHistoryItemIntents::rawValue(f.intent));
    putOptional(o, "selectedText", f.selectedText);
    putOptional(o, "capturedSelection", f.capturedSelection);
    o.insert(QLatin1String("id"), uuidText(f.id));
    // Milliseconds become fractional seconds, then the epoch moves: 978307200500 ms gives
    // 978307200.5 s and is written as 0.5. Times before 2001 come out negative.
    o.insert(QLatin1String("timestamp"),
             double(f.timestamp.toMSecsSinceEpoch()) / 1000.0 - double(referenceDateOffsetSeconds));
    o.insert(QLatin1String("rawTranscript"), f.rawTranscript);
    o.insert(QLatin1String("postProcessedTranscript"), f.postProcessedTranscript);
    putOptional(o, "postProcessingPrompt", f.postProcessingPrompt);
    putOptional(o, "systemPrompt", f.systemPrompt);
    o.insert(QLatin1String("contextSummary"), f.contextSummary);
    putOptional(o, "contextSystemPrompt", f.contextSystemPrompt);
    putOptional(o, "contextPrompt", f.contextPrompt);
    putOptional(o, "contextScreenshotDataURL", f.contextScreenshotDataURL);
    o.insert(QLatin1String("contextScreenshotStatus"), f.contextScreenshotStatus);
    o.insert(QLatin1String("postProcessingStatus"), f.postProcessingStatus);
    o.insert(QLatin1String("debugStatus"), f.debugStatus);
    o.insert(QLatin1String("customVocabulary"), f.customVocabulary);
    putOptional(o, "audioFileName", f.audioFileName);
    putOptional(o, "contextAppName", f.contextAppName);
    putOptional(o, "contextBundleIdentifier", f.contextBundleIdentifier);
    putOptional(o, "contextWindowTitle", f.contextWindowTitle);
    return o;
}

std::optional<PipelineHistoryItem> PipelineHistoryItem::fromJson(const QJsonObject& object)
{
    Decoder d(object);
    Fields f;
    const QString intentText = d.required("intent");
    const auto intent = PipelineHistoryItemIntents::fromRawValue(intentText);
    f.selectedText = d.optional("selectedText");
    f.capturedSelection = d.optional("capturedSelection");
    const QString idText = d.required("id");
    const auto seconds = d.number("timestamp");
    f.rawTranscript = d.required("rawTranscript");
    f.postProcessedTranscript = d.required("postProcessedTranscript");
    f.postProcessingPrompt = d.optional("postProcessingPrompt");
    f.systemPrompt = d.optional("systemPrompt");
    f.contextSummary = d.required("contextSummary");
    f.contextSystemPrompt = d.optional("contextSystemPrompt");
    f.contextPrompt = d.optional("contextPrompt");
    f.contextScreenshotDataURL = d.optional("contextScreenshotDataURL");
    f.contextScreenshotStatus = d.required("contextScreenshotStatus");
    f.postProcessingStatus = d.required("postProcessingStatus");
    f.debugStatus = d.required("debugStatus");
    f.customVocabulary = d.required("customVocabulary");
    f.audioFileName = d.optional("audioFileName");
    f.contextAppName = d.optional("contextAppName");
    f.contextBundleIdentifier = d.optional("contextBundleIdentifier");
    f.contextWindowTitle = d.optional("contextWindowTitle");
    // An unknown intent text is still a string, so the decoder does not see it as a failure and it
    // needs its own test. This check must also come before *seconds is read below, which is empty
    // after a failed number().
    if (d.failed() || !intent)
        return std::nullopt;

    // Only the bare 8-4-4-4-12 form is a UUID text; QUuid would also take braces.
    const QUuid id = QUuid::fromString(idText);
    // The braced form has 38 characters and fails the length test. QUuid returns the null id for
    // text it cannot parse, but also for the all-zero text, which is a valid id and is therefore
    // let through by comparison.
    if (idText.size() != 36 || (id.isNull() && idText != QLatin1String("00000000-0000-0000-0000-000000000000")))
        return std::nullopt;

    f.intent = *intent;
    f.id = id;
    // The reverse of the encoding: 0.5 becomes 978307200.5 s and then 978307200500 ms. Rounding
    // matters because most decimal fractions are inexact in a double, and cutting off could lose a
    // millisecond.
    f.timestamp =
        QDateTime::fromMSecsSinceEpoch(std::llround((*seconds + double(referenceDateOffsetSeconds)) * 1000.0), Qt::UTC);
    return PipelineHistoryItem(std::move(f));
}
