/*
 * Runs the static helpers of TranscriptionService on bytes and strings held in memory, then builds
 * the service without asking it to transcribe. The WAV header cases come first because audio
 * preparation depends on them: a file whose header parses is sent as bare samples, and one whose
 * header does not is sent whole. The address and message cases fix the exact texts a user sees.
 * The answer cases show the hallucination filter alone first and then as a step inside
 * parseTranscript.
 */
#include "QtPrinters.h"
#include "WavFixture.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "cloud/TranscriptionService.h"
#include "support/FakeSecretStore.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using Service = TranscriptionService;

// --- WAV header walk

TEST(WavHeader, RecorderFileGivesItsSamples)
{
    // 48000 samples of two bytes each make 96000 bytes, three seconds at 16000 Hz mono. The size
    // assertion also fixes the fixture's header at 44 bytes, a length that the header-only cases
    // further down rely on.
    const QByteArray pcm = WavFixture::samples(48000);
    const QByteArray file = WavFixture::recording(pcm);
    ASSERT_EQ(file.size(), 44 + 96000);
    const auto wav = Service::parseWavHeader(file);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->pcm, pcm);
    EXPECT_EQ(wav->sampleRate, 16000);
    EXPECT_EQ(wav->channels, 1);
}

TEST(WavHeader, ChunksBetweenFmtAndDataAreSkipped)
{
    const QByteArray pcm = WavFixture::samples(10);
    // The LIST body is built with an explicit length of 18 because it holds zero bytes, and a
    // plain string conversion would stop at the first one. Both extra chunks have even sizes, 18
    // and 4, so padding plays no part in this case.
    const QByteArray file = WavFixture()
                                .chunk("fmt ", WavFixture::fmtBody(2, 44100))
                                .chunk("LIST", QByteArray("INFOISFT\x06\0\0\0Lavf\0\0", 18))
                                .chunk("JUNK", QByteArray(4, '\0'))
                                .chunk("data", pcm)
                                .bytes();
    const auto wav = Service::parseWavHeader(file);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->pcm, pcm);
    EXPECT_EQ(wav->sampleRate, 44100);
    EXPECT_EQ(wav->channels, 2);
}

TEST(WavHeader, OddChunkWithRiffPadByteOrWithoutOneIsSkipped)
{
    const QByteArray pcm = WavFixture::samples(4);
    // RIFF asks for a pad byte after a chunk of odd size, but some writers leave it out. The
    // three-byte "note" chunk is followed by a pad byte, added by hand, in the first file and by
    // none in the second. The data chunk therefore starts one byte later in the first, and the
    // parser has to find it at either place.
    const QByteArray padded = WavFixture()
                                  .chunk("fmt ", WavFixture::fmtBody(1, 16000))
                                  .chunk("note", "abc")
                                  .raw(QByteArray(1, '\0'))
                                  .chunk("data", pcm)
                                  .bytes();
    const QByteArray unpadded =
        WavFixture().chunk("fmt ", WavFixture::fmtBody(1, 16000)).chunk("note", "abc").chunk("data", pcm).bytes();
    for (const QByteArray& file : {padded, unpadded}) {
        const auto wav = Service::parseWavHeader(file);
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->pcm, pcm);
    }
}

TEST(WavHeader, DataSizePastTheEndIsCutAtTheEnd)
{
    const QByteArray pcm = WavFixture::samples(100);
    // The last argument replaces the size written in the chunk header: the file claims 1 GiB of
    // data while only 200 bytes follow. The parser returns those 200 bytes instead of refusing the
    // file, so a recording with a wrong size field still gives its sound.
    const QByteArray file =
        WavFixture().chunk("fmt ", WavFixture::fmtBody(1, 16000)).chunk("data", pcm, 1u << 30).bytes();
    const auto wav = Service::parseWavHeader(file);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->pcm, pcm);
}

TEST(WavHeader, FilesThatGiveNothing)
{
    const QByteArray fmt = WavFixture::fmtBody(1, 16000);
    const QByteArray pcm = WavFixture::samples(100);
    // The first case has a complete header and no samples, and is refused; the test after this one
    // shows that a longer file with an empty data chunk is accepted. In the last case the LIST
    // size is so near the 32-bit limit that adding it to the chunk's offset in 32-bit arithmetic
    // would wrap to a small position back inside the file, so the bounds check has to hold for
    // such sizes too.
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"header only, 44 bytes", WavFixture::recording({})},
        {"data before fmt", WavFixture().chunk("data", pcm).chunk("fmt ", fmt).bytes()},
        {"no data chunk", WavFixture().chunk("fmt ", fmt).chunk("LIST", QByteArray(40, 'x')).bytes()},
        {"not RIFF", "RIFX" + WavFixture::recording(pcm).mid(4)},
        {"not WAVE", WavFixture::recording(pcm).left(8) + "AVI " + WavFixture::recording(pcm).mid(12)},
        {"zero channels", WavFixture().chunk("fmt ", WavFixture::fmtBody(0, 16000)).chunk("data", pcm).bytes()},
        {"zero rate", WavFixture().chunk("fmt ", WavFixture::fmtBody(1, 0)).chunk("data", pcm).bytes()},
        {"chunk size runs past the end",
         WavFixture().chunk("fmt ", fmt).chunk("LIST", "ab", 0xfffffff0u).raw(pcm).bytes()},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Service::parseWavHeader(c.file)) << c.name;
}

TEST(WavHeader, ZeroSizedDataChunkGivesEmptySamples)
{
    // The four bytes of "tail" lift the file above 44 bytes, which is what separates it from the
    // refused header-only file. They lie outside the data chunk, so they must not turn up among
    // the samples.
    const QByteArray file =
        WavFixture().chunk("fmt ", WavFixture::fmtBody(1, 16000)).chunk("data", {}).raw("tail").bytes();
    ASSERT_GT(file.size(), 44);
    const auto wav = Service::parseWavHeader(file);
    ASSERT_TRUE(wav);
    EXPECT_TRUE(wav->pcm.isEmpty());
}

// --- audio preparation

TEST(AudioPreparation, EncodingsAndDurations)
{
    // This header-only file gives parseWavHeader nothing, so in the table it takes the fallback
    // for unparsed files: all 44 bytes as payload, no sample rate and the OGG_OPUS label, in spite
    // of its .wav name.
    const QByteArray header44 = WavFixture::recording({});
    // Expected seconds are worked out by kind of file. Parsed WAV divides the sample bytes by
    // rate, channels and two bytes: stereo.wav gives 128000 / (8000 * 2 * 2) = 4.0. MP3 divides by
    // 16000 bytes a second: 32000 gives 2.0. The rest divide by 3000 and add one second: 30000
    // gives 11.0. WAV and MP3 never go below one second, so 3200 bytes of WAV, really 0.1 s, and
    // 8000 bytes of MP3, really 0.5 s, both give 1.0.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* encoding;
        std::optional<qint64> rate;
        double seconds;
        qsizetype payloadSize;
    } cases[] = {
        {"rec.wav", WavFixture::recording(WavFixture::samples(48000)), "LINEAR16_PCM", 16000, 3.0, 96000},
        {"short.wav", WavFixture::recording(WavFixture::samples(1600)), "LINEAR16_PCM", 16000, 1.0, 3200},
        {"REC.WAV", WavFixture::recording(WavFixture::samples(32000)), "LINEAR16_PCM", 16000, 2.0, 64000},
        {"stereo.wav",
         WavFixture().chunk("fmt ", WavFixture::fmtBody(2, 8000)).chunk("data", WavFixture::samples(64000)).bytes(),
         "LINEAR16_PCM", 8000, 4.0, 128000},
        {"empty.wav", WavFixture().chunk("fmt ", WavFixture::fmtBody(1, 16000)).chunk("data", {}).raw("x").bytes(),
         "LINEAR16_PCM", 16000, 1.0, 0},
        {"header.wav", header44, "OGG_OPUS", std::nullopt, 44.0 / 3000.0 + 1.0, 44},
        {"Memo.MP3", QByteArray(32000, 'm'), "MP3", std::nullopt, 2.0, 32000},
        {"small.mp3", QByteArray(8000, 'm'), "MP3", std::nullopt, 1.0, 8000},
        {"a.m4a", QByteArray(30000, 'a'), "OGG_OPUS", std::nullopt, 11.0, 30000},
        {"fake.wav", QByteArray(3000, 'w'), "OGG_OPUS", std::nullopt, 2.0, 3000},
    };
    for (const auto& c : cases) {
        // The type comes from the name's extension without regard to case, as REC.WAV and Memo.MP3
        // show, but a .wav name counts only when the header parses as well: fake.wav falls back to
        // OGG_OPUS.
        const Service::PreparedAudio prepared = Service::prepareAudioForSpeechKit(c.name, c.bytes);
        EXPECT_EQ(prepared.encoding, c.encoding) << c.name;
        EXPECT_EQ(prepared.sampleRateHertz, c.rate) << c.name;
        EXPECT_DOUBLE_EQ(prepared.durationSeconds, c.seconds) << c.name;
        EXPECT_EQ(prepared.payload.size(), c.payloadSize) << c.name;
    }
}

TEST(AudioPreparation, WavPayloadIsTheSamplesWithoutHeader)
{
    // The table above compares payload sizes only; here the bytes themselves must match, so a
    // payload of the right length cut at the wrong offset would fail.
    const QByteArray pcm = WavFixture::samples(500);
    const auto prepared = Service::prepareAudioForSpeechKit("x.wav", WavFixture::recording(pcm));
    EXPECT_EQ(prepared.payload, pcm);
}

// --- provider address

TEST(ProviderAddress, Normalisation)
{
    // The scheme is lower-cased while the host keeps its spelling. Slashes are removed only from
    // the end of the path, even when a query follows: "/v1/?x=1#frag" becomes "/v1?x=1#frag",
    // while the double slash inside "/a//b/" stays.
    const struct {
        const char* input;
        const char* output;
    } good[] = {
        {"  HTTPS://API.Example.com/openai/v1///  ", "https://API.Example.com/openai/v1"},
        {"https://api.groq.com/openai/v1", "https://api.groq.com/openai/v1"},
        {"http://localhost:8080/", "http://localhost:8080"},
        {"https://h.example/a//b/", "https://h.example/a//b"},
        {"https://h.example/v1/?x=1#frag", "https://h.example/v1?x=1#frag"},
        {"\thttps://h.example\n", "https://h.example"},
    };
    for (const auto& c : good) {
        const auto result = Service::normalizedBaseURL(c.input);
        ASSERT_TRUE(result) << c.input << ": " << result.failure().localizedDescription().toStdString();
        EXPECT_EQ(result.value(), c.output) << c.input;
    }
    // The order of the checks decides which message appears. "localhost:8080" reads as an address
    // whose scheme is "localhost", so it fails on the scheme and not on the host.
    // "http:host.example" passes the scheme check, but without "//" it has no host part.
    const struct {
        const char* input;
        const char* message;
    } bad[] = {
        {"   ", "Provider URL is empty."},
        {"", "Provider URL is empty."},
        {"api.groq.com/openai/v1", "Provider URL must use http or https."},
        {"ftp://files.example.com", "Provider URL must use http or https."},
        {"localhost:8080", "Provider URL must use http or https."},
        {"https://", "Provider URL must include a host."},
        {"http:host.example", "Provider URL must include a host."},
        {"https://exa mple.com", "Provider URL is malformed."},
    };
    for (const auto& c : bad) {
        const auto result = Service::normalizedBaseURL(c.input);
        ASSERT_FALSE(result) << c.input;
        const auto* error = result.failure().as<TranscriptionError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TranscriptionError::Kind::invalidBaseURL);
        EXPECT_EQ(error->message(), c.message) << c.input;
        EXPECT_EQ(result.failure().localizedDescription(), QString("Invalid provider URL: ") + c.message);
    }
}

TEST(ProviderAddress, HostAsWritten)
{
    // Port, user information and the brackets of an IPv6 address are dropped, while the letter
    // case stays as typed. Text without a host gives an empty optional, for which
    // friendlyHTTPMessage has its own wording.
    EXPECT_EQ(Service::hostOf("https://API.Example.com:8443/v1"), QString("API.Example.com"));
    EXPECT_EQ(Service::hostOf("http://user:pw@h.example/v1"), QString("h.example"));
    EXPECT_EQ(Service::hostOf("http://[::1]:8080"), QString("::1"));
    EXPECT_FALSE(Service::hostOf("not a url"));
}

TEST(ProviderMessages, FriendlyHTTPTexts)
{
    // 401, 403, 404, 413 and 429 have their own texts, and 500 and 503 share one that differs only
    // in the number. 600 lies just past the server error range and must fall to the general text,
    // as 201 does. Without a host the sentence says "the provider".
    const QString h = "api.example.com";
    EXPECT_EQ(Service::friendlyHTTPMessage(401, h), "Invalid API key for api.example.com. Open Settings to fix it.");
    EXPECT_EQ(Service::friendlyHTTPMessage(403, h),
              "Key lacks permission for this endpoint at api.example.com (HTTP 403). Check the key's scopes.");
    EXPECT_EQ(Service::friendlyHTTPMessage(404, h),
              "Endpoint not found at api.example.com (HTTP 404). Base URL is likely wrong for this provider.");
    EXPECT_EQ(Service::friendlyHTTPMessage(413, h),
              "Audio file too large for api.example.com (HTTP 413). Try a shorter recording.");
    EXPECT_EQ(Service::friendlyHTTPMessage(429, h),
              "Rate limit reached at api.example.com (HTTP 429). Wait a moment and try again.");
    EXPECT_EQ(Service::friendlyHTTPMessage(503, h),
              "Provider error at api.example.com (HTTP 503). Try again in a moment.");
    EXPECT_EQ(Service::friendlyHTTPMessage(600, h), "Request failed at api.example.com (HTTP 600).");
    EXPECT_EQ(Service::friendlyHTTPMessage(201, h), "Request failed at api.example.com (HTTP 201).");
    EXPECT_EQ(Service::friendlyHTTPMessage(500, std::nullopt),
              "Provider error at the provider (HTTP 500). Try again in a moment.");
}

TEST(ProviderUploadBody, PartsInOrderWithOptionalLanguage)
{
    // The length is given because the audio holds a zero byte; the body has to carry it through
    // unchanged. The boundary is passed in as "B" so that the whole body can be compared byte for
    // byte, including the order of the parts.
    const QByteArray audio("RIFF\0\1", 6);
    const QByteArray expected = QByteArray("--B\r\n"
                                           "Content-Disposition: form-data; name=\"model\"\r\n\r\n"
                                           "whisper-large-v3\r\n"
                                           "--B\r\n"
                                           "Content-Disposition: form-data; name=\"response_format\"\r\n\r\n"
                                           "verbose_json\r\n"
                                           "--B\r\n"
                                           "Content-Disposition: form-data; name=\"language\"\r\n\r\n"
                                           "ru\r\n"
                                           "--B\r\n"
                                           "Content-Disposition: form-data; name=\"file\"; filename=\"Rec.WAV\"\r\n"
                                           "Content-Type: audio/wav\r\n\r\n") +
                                audio + "\r\n--B--\r\n";
    EXPECT_EQ(Service::makeMultipartBody(audio, "Rec.WAV", "whisper-large-v3", "verbose_json", QString("ru"), "B"),
              expected);
    // An absent language and an empty one both leave the whole part out, so the provider never
    // receives an empty language field.
    for (const std::optional<QString>& language : {std::optional<QString>(), std::optional<QString>("")}) {
        const QByteArray body = Service::makeMultipartBody(audio, "Rec.WAV", "m", "verbose_json", language, "B");
        EXPECT_FALSE(body.contains("name=\"language\""));
    }
    EXPECT_EQ(Service::audioContentType("Rec.WAV"), "audio/wav");
    EXPECT_EQ(Service::audioContentType("x.mp3"), "audio/mpeg");
    EXPECT_EQ(Service::audioContentType("a.ogg"), "audio/mp4");
}

// --- provider answer and hallucination filter

nlohmann::json withNoSpeech(const char* text, double probability)
{
    // The braces inside array() matter: the outer pair is the list of elements, the next is one
    // object and the innermost is its key and value. With one pair fewer, the library could read
    // the key and value as array elements.
    return {{"text", text}, {"segments", nlohmann::json::array({{{"no_speech_prob", probability}}})}};
}

TEST(HallucinationFilter, ListedPhraseDroppedOnlyWhenProviderReportsNoSpeech)
{
    // Both conditions must hold: the whole text is a listed phrase, and the reported probability
    // is at least 0.1, so 0.1 drops the phrase and 0.09 keeps it. Case, outer blanks and outer
    // punctuation are ignored, which turns "  ...You!  " into "you". The phrase is taken from the
    // first argument, which is why the JSON text can be empty here.
    EXPECT_TRUE(Service::isHallucination("Thank you.", withNoSpeech("Thank you.", 0.1)));
    EXPECT_FALSE(Service::isHallucination("Thank you.", withNoSpeech("Thank you.", 0.09)));
    EXPECT_TRUE(Service::isHallucination("  ...You!  ", withNoSpeech("", 0.9)));
    EXPECT_TRUE(Service::isHallucination("Subtitles by the Amara.org community", withNoSpeech("", 0.5)));
    EXPECT_FALSE(Service::isHallucination("thank you for the help", withNoSpeech("", 0.99))) << "only a whole phrase";
    EXPECT_FALSE(Service::isHallucination("спасибо", withNoSpeech("", 0.99)));
}

TEST(HallucinationFilter, MissingMetadataKeepsTheText)
{
    // "you" is a listed phrase, so only the metadata can save it. Missing, empty or wrongly typed
    // segments count as no evidence of silence, and the string "0.9" is not taken as a number.
    // Without evidence the text is kept, since dropping it would lose real speech.
    const nlohmann::json cases[] = {
        {{"text", "you"}},
        {{"text", "you"}, {"segments", nlohmann::json::array()}},
        {{"text", "you"}, {"segments", nlohmann::json::array({{{"start", 0}}})}},
        {{"text", "you"}, {"segments", nlohmann::json::array({"not an object"})}},
        {{"text", "you"}, {"segments", nlohmann::json::array({{{"no_speech_prob", "0.9"}}})}},
    };
    for (const auto& json : cases)
        EXPECT_FALSE(Service::isHallucination("you", json)) << json.dump();
}

TEST(ProviderAnswer, ParsedTranscripts)
{
    // Real text keeps its outer blanks. A filtered phrase gives a successful empty string, not a
    // failure, so callers must be ready for an empty transcript.
    EXPECT_EQ(Service::parseTranscript(R"({"text":"  привет  "})").value(), "  привет  ") << "not trimmed";
    EXPECT_EQ(Service::parseTranscript(R"({"text":"Thank you.","segments":[{"no_speech_prob":0.5}]})").value(), "");
    EXPECT_EQ(Service::parseTranscript(R"({"text":"Thank you.","segments":[{"no_speech_prob":0.01}]})").value(),
              "Thank you.");
    // An object or array without a "text" member is returned as its own source text, with the
    // outer blanks trimmed and each inner line break turned into a space. It is not printed again
    // from the parsed value, which in compact form would have no space after the comma.
    EXPECT_EQ(Service::parseTranscript("[\"a\",\n\"b\"]\r\n").value(), "[\"a\", \"b\"]");
    EXPECT_EQ(Service::parseTranscript("{\"result\":\n\"x\"}").value(), "{\"result\": \"x\"}");

    const auto notJSON = Service::parseTranscript("plain words");
    ASSERT_FALSE(notJSON);
    EXPECT_TRUE(notJSON.failure().as<DecodingError>());
    // This is valid JSON, yet it is refused just like text that is not JSON: the top level has to
    // be an object or an array.
    const auto scalar = Service::parseTranscript("\"just a string\"");
    ASSERT_FALSE(scalar);
    EXPECT_TRUE(scalar.failure().as<DecodingError>());
    const auto blank = Service::parseTranscript(" \n{} \n");
    ASSERT_TRUE(blank) << "an empty object still prints as {}";
    EXPECT_EQ(blank.value(), "{}");
}

// --- construction

class ServiceConstruction : public ::testing::Test {
protected:
    // The order of declaration matters: api is built over secrets, session over api, and deps
    // holds plain pointers to both. Members are destroyed in reverse, so each one goes before what
    // it refers to.
    FakeSecretStore secrets;
    CloudAPI api{TokenStore(secrets), CloudAPI::Config{QUrl("http://127.0.0.1:9/api"), {}, {}}};
    CloudSession session{api};
    Service::Dependencies deps{&api, &session};
};

TEST_F(ServiceConstruction, DefaultsAndTrimming)
{
    // A blank model name falls back to the default model, and the address passes through the same
    // normalisation as above, losing its blanks and its last slash.
    auto service = Service::create("  key ", " https://api.example.com/v1/ ", "   ", QString("  en  "), deps);
    ASSERT_TRUE(service);
    EXPECT_EQ(service.value()->baseURL(), "https://api.example.com/v1");
    EXPECT_EQ(service.value()->transcriptionModel(), "whisper-large-v3");
    EXPECT_EQ(service.value()->language(), QString("en"));
    EXPECT_TRUE(service.value()->lastSuggestions().isEmpty());

    // A language made only of blanks becomes no language at all, so it is never sent on as an
    // empty code.
    auto blankLanguage = Service::create("k", Service::defaultProviderBaseURL, " turbo ", QString(" \n "), deps);
    ASSERT_TRUE(blankLanguage);
    EXPECT_FALSE(blankLanguage.value()->language());
    EXPECT_EQ(blankLanguage.value()->transcriptionModel(), "turbo");
}

TEST_F(ServiceConstruction, BadProviderAddressFailsTheBuild)
{
    // The address is checked while the service is built, so a bad one comes back as a failed
    // result and no service object exists to be used by mistake.
    auto service = Service::create("k", "ftp://files.example.com", "m", std::nullopt, deps);
    ASSERT_FALSE(service);
    EXPECT_EQ(service.failure().localizedDescription(), "Invalid provider URL: Provider URL must use http or https.");
}

} // namespace
