/*
 * Carries a dictation from a file on disk to text over one of two uploads. On the cloud path the
 * file is read, labelled by its name, described by a TranscribeMeta and handed to CloudAPI, and
 * failures are reworded on the way back. On the provider path a multipart body is posted to an
 * address checked first by SecretDestination, and the JSON answer is parsed and filtered for
 * phantom phrases. Both paths share one cancellation token, so a single cancel() ends the
 * service's use for good. Results that arrive during destruction are dropped by testing a guarded
 * pointer and then alive().
 */
#include "cloud/TranscriptionService.h"

#include "cloud/CancellationToken.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "cloud/HttpExchange.h"
#include "cloud/JsonReader.h"
#include "cloud/SecretDestination.h"
#include "platform/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

const QString TranscriptionService::defaultProviderBaseURL = QStringLiteral("https://api.groq.com/openai/v1");
// create() also falls back to this model when the caller's name is blank after trimming.
const QString TranscriptionService::defaultTranscriptionModel = QStringLiteral("whisper-large-v3");
// The verbose form is the one that carries segments with no_speech_prob. With a plainer format
// isHallucination() would find no metadata and let every phrase through.
const QString TranscriptionService::transcriptionResponseFormat = QStringLiteral("verbose_json");
// Compared for equality with the whole normalized transcript, not searched for inside it. Entries
// must therefore be lower case and have no punctuation or spaces at either end, or they can never
// match. A longer sentence that merely contains "thank you" is kept.
const QStringList TranscriptionService::hallucinationPhrases = {
    QStringLiteral("thank you"),
    QStringLiteral("thank you for watching"),
    QStringLiteral("thank you very much"),
    QStringLiteral("thank you so much"),
    QStringLiteral("thanks for watching"),
    QStringLiteral("please subscribe"),
    QStringLiteral("like and subscribe"),
    QStringLiteral("subtitles by"),
    QStringLiteral("subtitles by the amara.org community"),
    QStringLiteral("you"),
};

namespace {

// Provider requests: no cache, and the transport's limit on the whole exchange.
constexpr int providerTotalLimitMs = 30000;
// Tighter than the 20 seconds given to a transcription, since a key check sends no body.
constexpr int keyCheckTimeoutMs = 10000;

// Gives the text only when all of the bytes are valid UTF-8. Callers see an empty string both for
// empty input and for a decoding error, so they cannot tell the two apart.
QString decodeUtf8OrEmpty(const QByteArray& data)
{
    // Stateless makes a sequence cut off at the end of the data count as an error instead of being
    // held back for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy proxy, and the work happens on conversion to QString. With auto
    // here, hasError() below would be asked before anything had been decoded.
    const QString text = decoder.decode(data);
    return decoder.hasError() ? QString() : text;
}

// Reads four bytes in little-endian order, as RIFF stores its numbers, whatever the byte order of
// the machine. The caller must have checked that at + 4 lies within the array. Example: 80 3E 00
// 00 gives 0x3E80, which is 16000.
quint32 readU32(const QByteArray& bytes, qint64 at)
{
    // Plain char may be signed, and a byte above 0x7F would then smear ones over the higher bits
    // when widened. Going through uchar prevents that.
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// Two-byte counterpart of readU32() with the same duty on the caller to check the range: 02 00
// gives 2.
quint16 readU16(const QByteArray& bytes, qint64 at)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return quint16(p[0] | (p[1] << 8));
}

// Compares four bytes exactly, case and spaces included, so the format chunk has to be asked for
// as "fmt " with its trailing space. The caller guarantees that four bytes exist from the given
// position.
bool isAsciiTag(const QByteArray& bytes, qint64 at, const char tag[4])
{
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<uchar>(bytes.at(at + i));
        if (c > 0x7f || c != static_cast<uchar>(tag[i]))
            return false;
    }
    return true;
}

bool isBlankOrPunctuation(QChar c)
{
    return c.isSpace() || c.isPunct();
}

// For the log line of a failed upload: which kind of error, and its number.
QPair<QString, int> domainAndCode(const CloudFailure& failure)
{
    return std::visit(
        [](const auto& e) -> QPair<QString, int> {
            using E = std::decay_t<decltype(e)>;
            // The last branch takes whatever the earlier ones did not name. A new alternative in
            // CloudFailure would be logged as FileReadError until it gets a branch of its own.
            if constexpr (std::is_same_v<E, URLLoadingError>)
                return {QStringLiteral("URLLoadingError"), static_cast<int>(e.code())};
            else if constexpr (std::is_same_v<E, TranscriptionError>)
                return {QStringLiteral("TranscriptionError"), static_cast<int>(e.kind())};
            else if constexpr (std::is_same_v<E, DecodingError>)
                return {QStringLiteral("DecodingError"), static_cast<int>(e.kind())};
            else if constexpr (std::is_same_v<E, CloudAPIError>)
                return {QStringLiteral("CloudAPIError"), static_cast<int>(e.kind())};
            else if constexpr (std::is_same_v<E, EncodingError>)
                return {QStringLiteral("EncodingError"), 0};
            else
                return {QStringLiteral("FileReadError"), 0};
        },
        failure.value());
}

} // namespace

// --- construction

TranscriptionService::TranscriptionService(QString apiKey, QString baseURL, QString transcriptionModel,
                                           std::optional<QString> language, Dependencies dependencies)
    : m_apiKey(std::move(apiKey)), m_baseURL(std::move(baseURL)), m_transcriptionModel(std::move(transcriptionModel)),
      m_language(std::move(language)), m_api(dependencies.api ? dependencies.api : &CloudAPI::shared()),
      m_session(dependencies.session ? dependencies.session : &CloudSession::shared()),
      m_cancellation(new CancellationToken(this))
{
}

// The flag has to be set before cancel(). While this body runs the QPointer held by the callbacks
// is still non-null, so only alive() can stop them from touching the object or calling the
// completion.
TranscriptionService::~TranscriptionService()
{
    // The aborted upload reports back synchronously; nothing of this object may run then.
    m_destroying = true;
    m_cancellation->cancel();
}

CloudResult<std::unique_ptr<TranscriptionService>>
TranscriptionService::create(const QString& apiKey, const QString& baseURL, const QString& transcriptionModel,
                             const std::optional<QString>& language, Dependencies dependencies)
{
    // The address is checked before anything is constructed, so an existing service always holds a
    // normalized base URL.
    const CloudResult<QString> normalized = normalizedBaseURL(baseURL);
    if (!normalized)
        return normalized.failure();
    const QString model = transcriptionModel.trimmed();
    std::optional<QString> trimmedLanguage;
    // A blank language is stored as none. The cloud path then uses its own default and the
    // multipart body leaves the field out.
    if (language && !language->trimmed().isEmpty())
        trimmedLanguage = language->trimmed();
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<TranscriptionService>(
        new TranscriptionService(apiKey, normalized.value(), model.isEmpty() ? defaultTranscriptionModel : model,
                                 trimmedLanguage, dependencies));
}

// Queues work for the next turn of the event loop, which keeps early failures from completing
// inside the caller's own call. With this object as the timer's context, the work is dropped if
// the service is destroyed first.
void TranscriptionService::later(std::function<void()> work)
{
    QTimer::singleShot(0, this, std::move(work));
}

void TranscriptionService::cancel()
{
    // The token is never replaced, so a cancelled service cannot be used again; a new dictation
    // needs a new instance.
    m_cancellation->cancel();
}

// --- cloud road

void TranscriptionService::transcribe(const QString& filePath, const QString& contextSummary,
                                      const std::optional<QString>& sourceApp, const QString& customVocabulary,
                                      const QString& stylePromptModifier, CloudCompletion<QString> completion)
{
    // Checked in debug builds only. The members have no lock and rely on all calls coming from the
    // object's own thread.
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_cancellation->isCancelled()) {
        later([completion] { completion(URLLoadingError(URLLoadingError::Code::cancelled)); });
        return;
    }
    // Wraps the caller's completion: the inner call yields the full TranscribeResult, and this
    // layer stores the suggestions and reduces the answer to one string.
    QPointer<TranscriptionService> self(this);
    transcribeViaCloud(filePath, contextSummary, sourceApp, customVocabulary, stylePromptModifier,
                       [this, self, completion](CloudResult<TranscribeResult> result) {
                           // The order matters: alive() reads a member, so the pointer has to be
                           // tested first. The pointer covers an object already gone, alive() one
                           // that is still in its destructor.
                           if (!self || !alive())
                               return;
                           if (!result) {
                               completion(result.failure());
                               return;
                           }
                           const TranscribeResult& answer = result.value();
                           // An answer without suggestions clears the earlier list instead of
                           // leaving stale terms. The list is stored before the completion runs,
                           // so the completion can already read lastSuggestions().
                           m_lastSuggestions = answer.suggestions.value_or(QList<SuggestedTerm>());
                           completion(answer.cleanedTranscript.isEmpty() ? answer.rawTranscript
                                                                         : answer.cleanedTranscript);
                       });
}

void TranscriptionService::transcribeViaCloud(const QString& filePath, const QString& contextSummary,
                                              const std::optional<QString>& sourceApp, const QString& customVocabulary,
                                              const QString& stylePromptModifier,
                                              CloudCompletion<TranscribeResult> completion)
{
    if (m_cancellation->isCancelled()) {
        later([completion] { completion(URLLoadingError(URLLoadingError::Code::cancelled)); });
        return;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        const FileReadError error(filePath, file.errorString());
        later([completion, error] { completion(error); });
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll() reports no failure itself and may return only part of the data. The error state is
    // what separates a broken read from a file that is short or empty.
    if (file.error() != QFileDevice::NoError) {
        const FileReadError error(filePath, file.errorString());
        later([completion, error] { completion(error); });
        return;
    }
    file.close();

    // Only the file name is passed along with the bytes, because the choice of encoding rests on
    // the extension.
    const PreparedAudio prepared = prepareAudioForSpeechKit(QFileInfo(filePath).fileName(), bytes);
    TranscribeMeta meta;
    meta.audioSecondsActual = prepared.durationSeconds;
    meta.audioEncoding = prepared.encoding;
    // Set for a parsed WAV only. For MP3 and OGG_OPUS it stays empty.
    meta.sampleRateHertz = prepared.sampleRateHertz;
    meta.languageCode = m_language && !m_language->isEmpty() ? *m_language : QStringLiteral("ru-RU");
    meta.contextSummary = contextSummary;
    meta.sourceApp = sourceApp;
    meta.customVocabulary = customVocabulary;
    meta.stylePromptModifier = stylePromptModifier;

    // The callback below captures no pointer to this service, only the guarded session and the
    // completion. Whether the service is still there is checked by the wrapper that transcribe()
    // passed in.
    QPointer<CloudSession> session(m_session);
    m_api->transcribe(
        prepared.payload, meta,
        [session, completion](CloudResult<TranscribeResult> result) {
            if (!result) {
                completion(mapCloudFailure(result.failure()));
                return;
            }
            if (session) {
                // Not waited for: the shown usage follows in the background.
                QTimer::singleShot(0, session.data(), [session] {
                    if (session)
                        session->refreshProfile();
                });
            }
            completion(std::move(result));
        },
        m_cancellation);
}

// Turns the cloud's errors into ones whose text can be shown to the user. Three kinds become
// submissionFailed, so after this step they differ by their message only. Failures that are not a
// CloudAPIError pass through untouched.
CloudFailure TranscriptionService::mapCloudFailure(const CloudFailure& failure)
{
    const auto* error = failure.as<CloudAPIError>();
    if (!error)
        return failure;
    switch (error->kind()) {
    case CloudAPIError::Kind::http:
        // 429 means the month's dictation minutes are used up here, so the user gets that
        // explanation with the server's own message in brackets. On the provider path the same
        // status is reported as a rate limit.
        if (error->status() == 429)
            return TranscriptionError::submissionFailed(
                QStringLiteral("Закончились минуты диктовки в этом месяце. Обнови тариф. (") + error->message() +
                QLatin1Char(')'));
        return TranscriptionError::submissionFailed(error->message());
    case CloudAPIError::Kind::transport:
        return TranscriptionError::submissionFailed(error->message());
    case CloudAPIError::Kind::notAuthenticated:
        return TranscriptionError::submissionFailed(QStringLiteral("Войди в аккаунт ЗербКорвел в настройках."));
    // These two keep their type so that the caller can react to the kind itself. Naming them
    // instead of using a default lets the compiler warn when a new kind is added.
    case CloudAPIError::Kind::needsVerification:
    case CloudAPIError::Kind::sessionNotStored:
        break;
    }
    return failure;
}

// Picks the payload, its label and an estimated length from the extension, ignoring case. A name
// ending in .wav whose header does not parse is not refused: it falls through to the last case and
// goes up whole.
TranscriptionService::PreparedAudio TranscriptionService::prepareAudioForSpeechKit(const QString& fileName,
                                                                                   const QByteArray& bytes)
{
    const QString name = fileName.toLower();
    const double n = static_cast<double>(bytes.size());
    PreparedAudio prepared;
    if (name.endsWith(QLatin1String(".mp3"))) {
        prepared.payload = bytes;
        prepared.encoding = QStringLiteral("MP3");
        // Assumes 16000 bytes per second, so 48000 bytes count as 3 seconds. The length is never
        // reported below 1 second, even for an empty file.
        prepared.durationSeconds = std::max(1.0, n / 16000.0);
        return prepared;
    }
    if (name.endsWith(QLatin1String(".wav"))) {
        if (const auto wav = parseWavHeader(bytes)) {
            // Every parsed WAV counts as 16-bit PCM; the recorder writes nothing else.
            const double bytesPerSecond = static_cast<double>(wav->sampleRate) * wav->channels * 2.0;
            prepared.payload = wav->pcm;
            prepared.encoding = QStringLiteral("LINEAR16_PCM");
            prepared.sampleRateHertz = wav->sampleRate;
            // Only the samples are counted, not the header. At 16000 Hz mono there are 32000 bytes
            // per second, so 64000 bytes give 2 seconds. The divisor cannot be zero because
            // parseWavHeader() rejects a zero rate or channel count.
            prepared.durationSeconds = std::max(1.0, static_cast<double>(wav->pcm.size()) / bytesPerSecond);
            return prepared;
        }
    }
    // Only a label: nothing is converted.
    prepared.payload = bytes;
    prepared.encoding = QStringLiteral("OGG_OPUS");
    // A rough estimate from the size: 6000 bytes give 6000 / 3000 + 1 = 3 seconds, and an empty
    // file gives 1.
    prepared.durationSeconds = n / 3000.0 + 1.0;
    return prepared;
}

// Walks the chunks instead of assuming the samples start at byte 44, so extra chunks ahead of the
// data are skipped. Returns none when the tags, a usable format chunk or the data chunk are
// missing, or when the data comes before the format.
std::optional<TranscriptionService::WavPCM> TranscriptionService::parseWavHeader(const QByteArray& bytes)
{
    const qint64 n = bytes.size();
    // 44 bytes is the size of the plainest WAV header, so a file of that length has no samples.
    // The check also keeps the fixed tag positions below within the array.
    if (n <= 44)
        return std::nullopt;
    if (!isAsciiTag(bytes, 0, "RIFF") || !isAsciiTag(bytes, 8, "WAVE"))
        return std::nullopt;

    // The first chunk follows the RIFF tag, the four-byte size, which is not used here, and the
    // WAVE tag.
    qint64 offset = 12;
    qint64 sampleRate = 0;
    int channels = 0;
    std::optional<QByteArray> pcm;
    while (offset + 8 <= n) {
        // Held in 64 bits, so adding a chunk size near the 32-bit maximum to a position cannot
        // overflow. Each round moves on by at least the 8 header bytes, so the loop ends even on
        // zero sizes.
        const qint64 size = readU32(bytes, offset + 4);
        const qint64 body = offset + 8;
        // The 16 bytes must really be present before fields are read from them. With the usual
        // layout the chunk begins at 12 and its body at 20, so channels are read at 22 and the
        // rate at 24.
        if (isAsciiTag(bytes, offset, "fmt ") && n >= body + 16) {
            channels = readU16(bytes, body + 2);
            sampleRate = readU32(bytes, body + 4);
        } else if (isAsciiTag(bytes, offset, "data")) {
            // A size running past the end of the file is cut at the end.
            const qint64 end = std::min(body + size, n);
            pcm = bytes.mid(body, end - body);
            // Scanning stops at the first data chunk, so a format chunk placed after it is not
            // seen and the rate stays 0.
            break;
        }
        // Example with padding: a body at 44 of size 5 ends at 49. If byte 49 is zero, the next
        // chunk is looked for at 50, otherwise at 49.
        offset = body + size;
        // RIFF pads odd-sized chunks with one zero byte; a writer that did not pad leaves
        // the next chunk's (non-zero) tag there instead.
        if ((size & 1) && offset < n && bytes.at(offset) == '\0')
            ++offset;
    }
    if (!pcm || sampleRate <= 0 || channels <= 0)
        return std::nullopt;
    return WavPCM{*pcm, sampleRate, channels};
}

// Does nothing unless deletion was requested, so a user's own recording can be passed in the same
// struct. The outcome of the removal is not reported.
void TranscriptionService::PreparedUploadAudio::cleanup() const
{
    if (deleteOnCleanup)
        QFile::remove(filePath);
}

// --- provider road

CloudResult<QString> TranscriptionService::normalizedBaseURL(const QString& address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return TranscriptionError::invalidBaseURL(QStringLiteral("Provider URL is empty."));
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid())
        return TranscriptionError::invalidBaseURL(QStringLiteral("Provider URL is malformed."));
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return TranscriptionError::invalidBaseURL(QStringLiteral("Provider URL must use http or https."));
    // A scheme was recognised above, so the first colon is the one that ends it.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // The slashes are checked in the text as well, because the cutting below skips exactly three
    // characters, "://", to reach the authority.
    if (parsed.host().isEmpty() || text.mid(colon + 1, 2) != QLatin1String("//"))
        return TranscriptionError::invalidBaseURL(QStringLiteral("Provider URL must include a host."));

    // Rebuilt from the text itself so that the host keeps its letters as typed (QUrl
    // would lower-case it); only the scheme and the path's trailing slashes change.
    const qsizetype authorityStart = colon + 3;
    // The authority runs up to the first "/", "?" or "#", so user info and port stay in it and are
    // copied unchanged.
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < text.size() && !QStringLiteral("/?#").contains(text.at(authorityEnd)))
        ++authorityEnd;
    qsizetype pathEnd = authorityEnd;
    while (pathEnd < text.size() && !QStringLiteral("?#").contains(text.at(pathEnd)))
        ++pathEnd;
    QString path = text.mid(authorityEnd, pathEnd - authorityEnd);
    if (path == QLatin1String("/"))
        path.clear();
    // Paths are appended to this address later, and trailing slashes would double up there.
    // "/v1//" becomes "/v1" and a lone "/" becomes nothing.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // A query or fragment is kept behind the shortened path. The reassembled text is then parsed
    // once more, so no result is returned that QUrl would refuse.
    const QString result = scheme + text.mid(colon, authorityEnd - colon) + path + text.mid(pathEnd);
    if (!QUrl(result, QUrl::StrictMode).isValid())
        return TranscriptionError::invalidBaseURL(QStringLiteral("Provider URL is malformed."));
    return result;
}

// Works on the text instead of QUrl for the same reason as normalizedBaseURL(): the host appears
// in messages as it was typed.
std::optional<QString> TranscriptionService::hostOf(const QString& urlText)
{
    const qsizetype marker = urlText.indexOf(QLatin1String("://"));
    if (marker < 0)
        return std::nullopt;
    const qsizetype start = marker + 3;
    qsizetype end = start;
    while (end < urlText.size() && !QStringLiteral("/?#").contains(urlText.at(end)))
        ++end;
    QString authority = urlText.mid(start, end - start);
    // The last "@" ends the user info, which must not show up in messages. "user@Host:8080" leaves
    // "Host:8080" here and "Host" at the end.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    QString host;
    // An IPv6 address has colons of its own, so its brackets mark the end instead of a port colon:
    // "[::1]:8080" gives "::1".
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        host = close > 0 ? authority.mid(1, close - 1) : authority.mid(1);
    } else {
        const qsizetype portColon = authority.lastIndexOf(QLatin1Char(':'));
        host = portColon >= 0 ? authority.left(portColon) : authority;
    }
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

// Maps a status to text for the user, with "the provider" standing in when no host is known.
// Statuses with no case of their own are split into server errors, 500 to 599, and a general
// failure: 503 suggests trying again, 418 does not.
QString TranscriptionService::friendlyHTTPMessage(int status, const std::optional<QString>& host)
{
    const QString h = host ? *host : QStringLiteral("the provider");
    const QString code = QString::number(status);
    switch (status) {
    case 401:
        return QStringLiteral("Invalid API key for ") + h + QStringLiteral(". Open Settings to fix it.");
    case 403:
        return QStringLiteral("Key lacks permission for this endpoint at ") + h +
               QStringLiteral(" (HTTP 403). Check the key's scopes.");
    case 404:
        return QStringLiteral("Endpoint not found at ") + h +
               QStringLiteral(" (HTTP 404). Base URL is likely wrong for this provider.");
    case 413:
        return QStringLiteral("Audio file too large for ") + h +
               QStringLiteral(" (HTTP 413). Try a shorter recording.");
    case 429:
        return QStringLiteral("Rate limit reached at ") + h +
               QStringLiteral(" (HTTP 429). Wait a moment and try again.");
    default:
        break;
    }
    if (status >= 500 && status <= 599)
        return QStringLiteral("Provider error at ") + h + QStringLiteral(" (HTTP ") + code +
               QStringLiteral("). Try again in a moment.");
    return QStringLiteral("Request failed at ") + h + QStringLiteral(" (HTTP ") + code + QStringLiteral(").");
}

// Judges by the extension alone; names with neither ending, .m4a among them, are sent as
// audio/mp4.
QString TranscriptionService::audioContentType(const QString& fileName)
{
    const QString name = fileName.toLower();
    if (name.endsWith(QLatin1String(".wav")))
        return QStringLiteral("audio/wav");
    if (name.endsWith(QLatin1String(".mp3")))
        return QStringLiteral("audio/mpeg");
    return QStringLiteral("audio/mp4");
}

// Gives -1 for a missing file, which log lines can then tell from an empty one at 0.
qint64 TranscriptionService::fileSizeBytes(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

// Builds the form as consecutive parts, each with a delimiter, headers, an empty line and the
// value. The boundary must be the one announced in the request's Content-Type header and must not
// occur in the audio, or the server would split the body wrongly.
QByteArray TranscriptionService::makeMultipartBody(const QByteArray& audioData, const QString& fileName,
                                                   const QString& model, const QString& responseFormat,
                                                   const std::optional<QString>& language, const QString& boundary)
{
    const QByteArray delimiter = "--" + boundary.toUtf8() + "\r\n";
    QByteArray body;
    // Room for the audio plus the small text parts, so that the large append does not force
    // another copy. A longer text part merely makes the array grow.
    body.reserve(audioData.size() + 512);
    body += delimiter;
    body += "Content-Disposition: form-data; name=\"model\"\r\n\r\n";
    body += model.toUtf8() + "\r\n";
    body += delimiter;
    body += "Content-Disposition: form-data; name=\"response_format\"\r\n\r\n";
    body += responseFormat.toUtf8() + "\r\n";
    if (language && !language->isEmpty()) {
        body += delimiter;
        body += "Content-Disposition: form-data; name=\"language\"\r\n\r\n";
        body += language->toUtf8() + "\r\n";
    }
    body += delimiter;
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName.toUtf8() + "\"\r\n";
    body += "Content-Type: " + audioContentType(fileName).toUtf8() + "\r\n\r\n";
    body += audioData;
    // This line break belongs to the closing delimiter, not to the file, so the audio arrives
    // without extra bytes.
    body += "\r\n";
    body += "--" + boundary.toUtf8() + "--\r\n";
    return body;
}

// True only if the whole text is a known phrase and the provider itself rated the audio as likely
// silence. When that rating is missing the text is kept, so a real "thank you" is not lost for
// lack of evidence.
bool TranscriptionService::isHallucination(const QString& text, const nlohmann::json& object)
{
    const QString lower = text.toLower();
    qsizetype start = 0;
    qsizetype end = lower.size();
    // Trims both ends, inner characters stay. "Thank you!" has its end moved from 10 to 9 and
    // becomes "thank you"; text of punctuation alone becomes empty and matches nothing.
    while (start < end && isBlankOrPunctuation(lower.at(start)))
        ++start;
    while (end > start && isBlankOrPunctuation(lower.at(end - 1)))
        --end;
    const QString normalized = lower.mid(start, end - start);
    if (!hallucinationPhrases.contains(normalized))
        return false;

    const auto segments = object.is_object() ? object.find("segments") : object.end();
    // all_of is true for an empty array, so an empty segments list passes here and is caught
    // below, where no probability is found.
    const bool segmentsAreObjects =
        object.is_object() && segments != object.end() && segments->is_array() &&
        std::all_of(segments->begin(), segments->end(), [](const nlohmann::json& s) { return s.is_object(); });
    if (!segmentsAreObjects) {
        qCInfo(lcTranscription).noquote()
            << QStringLiteral("Skipping hallucination filter for '%1': provider response has no segments/no_speech "
                              "metadata")
                   .arg(normalized);
        return false;
    }
    const nlohmann::json* probability = nullptr;
    // Only the first segment is consulted, which suits transcripts as short as the listed phrases.
    if (!segments->empty()) {
        const nlohmann::json& first = segments->front();
        const auto it = first.find("no_speech_prob");
        if (it != first.end() && it->is_number())
            probability = &*it;
    }
    if (!probability) {
        qCInfo(lcTranscription).noquote()
            << QStringLiteral("Skipping hallucination filter for '%1': provider response omitted no_speech_prob")
                   .arg(normalized);
        return false;
    }
    // The threshold itself counts as silence: 0.1 drops the text, 0.09 keeps it.
    return probability->get<double>() >= hallucinationNoSpeechThreshold;
}

// A filtered phrase comes back as a successful empty string, not as a failure, so callers must
// expect an empty transcript.
CloudResult<QString> TranscriptionService::parseTranscript(const QByteArray& data)
{
    nlohmann::json json;
    try {
        json = JsonReader::parse(data);
    } catch (const JsonReader::Failure& failure) {
        return failure.error;
    }
    // The platform parser this follows takes only an object or an array at the top.
    if (!json.is_object() && !json.is_array())
        return DecodingError(DecodingError::Kind::dataCorrupted, {}, QStringLiteral("the body is not valid JSON"));

    if (json.is_object()) {
        const auto it = json.find("text");
        if (it != json.end() && it->is_string()) {
            const QString text = QString::fromStdString(it->get_ref<const std::string&>());
            return isHallucination(text, json) ? QString() : text;
        }
    }
    // Reached by an array, or by an object without a string under "text". The body itself then
    // serves as the transcript, with each line break character turned into a space; "\r\n"
    // therefore leaves two.
    QString printed = decodeUtf8OrEmpty(data);
    static const QString lineBreaks = QStringLiteral("\n\r\x0b\x0c\u0085\u2028\u2029");
    for (QChar& c : printed) {
        if (lineBreaks.contains(c))
            c = QLatin1Char(' ');
    }
    printed = printed.trimmed();
    if (printed.isEmpty())
        return TranscriptionError::pollFailed(QStringLiteral("Invalid response"));
    return printed;
}

void TranscriptionService::transcribeAudio(const QString& filePath, CloudCompletion<QString> completion)
{
    transcribeAudioWithURLSession(filePath, std::move(completion));
}

CloudResult<QString> TranscriptionService::validateTranscriptionResponse(int status, const QByteArray& data,
                                                                         const QString& filePath)
{
    if (status <= 0)
        return TranscriptionError::submissionFailed(QStringLiteral("No response from server"));
    // Only 200 counts as success. Other 2xx statuses are reported as failures too.
    if (status == 200)
        return parseTranscript(data);
    // A body that is not valid UTF-8 is logged as empty.
    QString body = decodeUtf8OrEmpty(data);
    // Some providers echo the key they refused; it must not reach the log.
    if (!m_apiKey.trimmed().isEmpty())
        body.replace(m_apiKey.trimmed(), QStringLiteral("<redacted>"));
    // The body goes to the log only; the user gets the friendly message, which names the host but
    // not the server's answer.
    qCCritical(lcTranscription).noquote()
        << QStringLiteral("URLSession upload returned HTTP %1 for %2 (bytes=%3) body=%4")
               .arg(QString::number(status), QFileInfo(filePath).fileName(), QString::number(fileSizeBytes(filePath)),
                    body);
    return TranscriptionError::submissionFailed(friendlyHTTPMessage(status, hostOf(m_baseURL)));
}

void TranscriptionService::transcribeAudioWithURLSession(const QString& filePath, CloudCompletion<QString> completion)
{
    const QUrl base(m_baseURL);
    // Yields the base path followed by /audio/transcriptions, one component per call.
    const QUrl url = CloudAPI::appendingPath(CloudAPI::appendingPath(base, QStringLiteral("audio")),
                                             QStringLiteral("transcriptions"));
    // Tested on the final address and before the request that carries the key is built.
    if (!SecretDestination::isAllowed(url)) {
        qCWarning(lcTranscription).noquote() << "Not sending the provider key to" << SecretDestination::describe(url)
                                             << "- only https, or http to this computer, may receive it";
        later([completion] {
            completion(TranscriptionError::invalidBaseURL(
                QStringLiteral("Provider URL must use https (http only for this computer).")));
        });
        return;
    }

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + m_apiKey.toUtf8());
    const QString boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());

    QFile file(filePath);
    QByteArray audio;
    // The comma operator reads the file first and then checks its error state. If open() fails,
    // the right side is not evaluated, and both cases share the branch below.
    if (!file.open(QIODevice::ReadOnly) || (audio = file.readAll(), file.error() != QFileDevice::NoError)) {
        const FileReadError error(filePath, file.errorString());
        later([completion, error] { completion(error); });
        return;
    }
    // Only the bare name goes into the form, so the local folder is not sent to the provider.
    const QString fileName = QFileInfo(filePath).fileName();
    const QByteArray body =
        makeMultipartBody(audio, fileName, m_transcriptionModel, transcriptionResponseFormat, m_language, boundary);

    // One network manager per upload, gone with it.
    auto* network = new QNetworkAccessManager(this);
    const HttpExchange::Limits limits{static_cast<int>(transcriptionTimeoutSeconds * 1000), providerTotalLimitMs};
    QPointer<TranscriptionService> self(this);
    HttpExchange::send(*network, request, "POST", body, limits, m_cancellation, this,
                       [this, self, network, filePath, completion](HttpExchange::Outcome outcome) {
                           // Deferred because this callback may still be running beneath one of
                           // the manager's own signals. It comes before the early return so that
                           // the manager is released in that case too.
                           network->deleteLater();
                           if (!self || !alive())
                               return;
                           // Brings both outcomes, a transport error and an HTTP answer of any
                           // status, into one result, so logging and completion are written once.
                           CloudResult<QString> result = [&]() -> CloudResult<QString> {
                               if (auto* error = std::get_if<URLLoadingError>(&outcome))
                                   return *error;
                               const auto& answer = std::get<HttpExchange::Answer>(outcome);
                               return validateTranscriptionResponse(answer.status, answer.body, filePath);
                           }();
                           if (!result) {
                               const auto [domain, code] = domainAndCode(result.failure());
                               qCCritical(lcTranscription).noquote()
                                   << QStringLiteral("URLSession upload failed for %1 (bytes=%2): domain=%3 code=%4 "
                                                     "desc=%5")
                                          .arg(QFileInfo(filePath).fileName(), QString::number(fileSizeBytes(filePath)),
                                               domain, QString::number(code), result.failure().localizedDescription());
                           }
                           completion(std::move(result));
                       });
}

void TranscriptionService::validateAPIKey(const QString& key, const QString& baseURL, QObject* context,
                                          std::function<void(bool)> completion)
{
    // Early refusals go through the event loop as well, tied to context, so the caller sees the
    // same order of events as with a real request.
    auto answer = [context, completion](bool valid) {
        QTimer::singleShot(0, context, [completion, valid] { completion(valid); });
    };
    const QString trimmedKey = key.trimmed();
    if (trimmedKey.isEmpty()) {
        answer(false);
        return;
    }
    const CloudResult<QString> normalized = normalizedBaseURL(baseURL);
    if (!normalized) {
        answer(false);
        return;
    }
    const QUrl url = CloudAPI::appendingPath(QUrl(normalized.value()), QStringLiteral("models"));
    if (!SecretDestination::isAllowed(url)) {
        qCWarning(lcTranscription).noquote() << "Not sending the provider key to" << SecretDestination::describe(url)
                                             << "- only https, or http to this computer, may receive it";
        answer(false);
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + trimmedKey.toUtf8());
    auto* network = new QNetworkAccessManager(context);
    // No token is passed, so a running check cannot be cancelled through one; it ends with an
    // answer, an error or a time limit.
    HttpExchange::send(*network, request, "GET", {}, HttpExchange::Limits{keyCheckTimeoutMs, providerTotalLimitMs},
                       nullptr, context, [network, completion](HttpExchange::Outcome outcome) {
                           network->deleteLater();
                           const auto* reply = std::get_if<HttpExchange::Answer>(&outcome);
                           // A transport error leaves reply null and so counts as false, the same
                           // as a refused key. The caller cannot tell an unreachable server from a
                           // wrong key.
                           completion(reply && reply->status == 200);
                       });
}
