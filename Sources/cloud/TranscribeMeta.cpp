#include "cloud/TranscribeMeta.h"

#include <nlohmann/json.hpp>

#include <cmath>

CloudResult<QByteArray> TranscribeMeta::encodeJSON() const
{
    // nlohmann would write NaN and infinities as null, which the service would read as
    // a missing duration.
    if (!std::isfinite(audioSecondsActual))
        return EncodingError(QStringLiteral("audioSecondsActual"), QStringLiteral("is not a finite number"));

    nlohmann::json object = nlohmann::json::object();
    object["audioSecondsActual"] = audioSecondsActual;
    object["audioEncoding"] = audioEncoding.toStdString();
    if (sampleRateHertz)
        object["sampleRateHertz"] = *sampleRateHertz;
    object["languageCode"] = languageCode.toStdString();
    object["contextSummary"] = contextSummary.toStdString();
    if (sourceApp)
        object["sourceApp"] = sourceApp->toStdString();
    object["customVocabulary"] = customVocabulary.toStdString();
    object["stylePromptModifier"] = stylePromptModifier.toStdString();
    try {
        // Invalid UTF-8 is replaced rather than thrown on; QString never yields it anyway.
        return QByteArray::fromStdString(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (const nlohmann::json::exception& e) {
        return EncodingError(QStringLiteral("meta"), QString::fromUtf8(e.what()));
    }
}
