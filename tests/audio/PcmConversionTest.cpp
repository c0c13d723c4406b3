/*
 * Feeds synthetic tones and hand-made byte buffers through the recording writer, the side feed and
 * the buffer level meter, and checks what comes out. In the conversion tests a float sine is
 * encoded into the case's sample format, cut into uneven buffers and appended in order; the result
 * is then judged by length, pitch and level rather than sample by sample. The writer tests rely on
 * an order: append buffers, finish, then read the file back, except where the state before
 * finishing is the point. Each fixture owns a temporary folder, so no file outlives its test.
 */
#include "audio/Pcm16SideFeed.h"
#include "audio/PcmBuffer.h"
#include "audio/RecordingWriter.h"

#include "SignalAnalysis.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {

using SF = PcmFormat::SampleFormat;

// The synthetic signal as bytes of the requested sample format.
QByteArray encode(const std::vector<float>& samples, SF format)
{
    QByteArray out;
    switch (format) {
    case SF::float32:
        out.resize(qsizetype(samples.size() * 4));
        std::memcpy(out.data(), samples.data(), size_t(out.size()));
        break;
    case SF::float64: {
        std::vector<double> d(samples.begin(), samples.end());
        out.resize(qsizetype(d.size() * 8));
        std::memcpy(out.data(), d.data(), size_t(out.size()));
        break;
    }
    case SF::int16: {
        std::vector<int16_t> v(samples.size());
        // Full scale is 32767 here, so the tone's peak of 0.5 becomes 16383.5 and rounds to 16384.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = int16_t(std::lrint(samples[i] * 32767.0));
        out.resize(qsizetype(v.size() * 2));
        std::memcpy(out.data(), v.data(), size_t(out.size()));
        break;
    }
    case SF::int32: {
        std::vector<int32_t> v(samples.size());
        // The product is taken in double: a float cannot hold 2147483647 and would round it up to
        // 2^31, which overflows int32_t at a sample of 1.0.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = int32_t(std::lrint(double(samples[i]) * 2147483647.0));
        out.resize(qsizetype(v.size() * 4));
        std::memcpy(out.data(), v.data(), size_t(out.size()));
        break;
    }
    // There is no encoding for this format, so the result is empty; tests that need such a buffer
    // supply raw bytes themselves.
    case SF::other:
        break;
    }
    return out;
}

// Splits a signal into buffers of uneven sizes, as a capture delivers them.
std::vector<PcmBuffer> chop(const PcmFormat& format, const QByteArray& bytes)
{
    // Sizes are in frames and repeat in this order. The 1-frame and 17-frame buffers matter: when
    // the rate goes down, one input frame may be too little for an output frame, so state has to
    // carry over between calls.
    static const int sizes[] = {441, 1024, 17, 4800, 160, 2048, 1};
    std::vector<PcmBuffer> out;
    const qsizetype frameBytes = format.bytesPerFrame();
    qsizetype offset = 0;
    for (size_t i = 0; offset < bytes.size(); ++i) {
        // Cuts fall on whole frames, and the last buffer takes what is left. For 48000 frames,
        // five rounds of 8491 leave 5545; after 441, 1024 and 17 the buffer meant to have 4800
        // gets 4063. The frame size must not be zero, or the offset would never advance.
        const qsizetype len = std::min<qsizetype>(sizes[i % std::size(sizes)] * frameBytes, bytes.size() - offset);
        out.emplace_back(format, bytes.mid(offset, len));
        offset += len;
    }
    return out;
}

struct ConversionCase {
    double rate;
    int channels;
    SF sampleFormat;
    // It has no effect on the expected level of a mono case; 0 means a silent right channel.
    double rightGain; // the second channel's tone relative to the first
};

// GoogleTest needs unique names made of letters, digits and underscores, so the rate is cut to an
// integer to avoid a decimal point.
std::string caseName(const ::testing::TestParamInfo<ConversionCase>& info)
{
    const ConversionCase& c = info.param;
    // Only the sample format matters in this temporary; its rate and channel count are fillers.
    std::string name = std::to_string(int(c.rate)) + "Hz_" + std::to_string(c.channels) + "ch_" +
                       PcmFormat{c.sampleFormat, 1, 1, true}.sampleFormatName().toStdString();
    // Without this suffix the two 48 kHz stereo float cases would get the same name.
    if (c.channels > 1 && c.rightGain == 0)
        name += "_leftOnly";
    return name;
}

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {
protected:
    static constexpr double seconds = 2.0;
    static constexpr double tone = 440.0;
    static constexpr double amplitude = 0.5;

    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path() const { return m_dir.filePath(QStringLiteral("run.wav")); }
    // The mono level the downmix should give: the average of the two channels.
    double expectedRms() const
    {
        // With amplitude 0.5, equal channels give 0.5 / sqrt(2) = 0.354. A silent right channel
        // gives a gain of 0.5 and so 0.177, which tells averaging apart from taking the left
        // channel alone or summing both.
        const ConversionCase& c = GetParam();
        const double gain = c.channels == 1 ? 1.0 : (1.0 + c.rightGain) / 2.0;
        return amplitude * gain / std::sqrt(2.0);
    }
    std::vector<PcmBuffer> buffers() const
    {
        const ConversionCase& c = GetParam();
        const PcmFormat format{c.sampleFormat, c.rate, c.channels, true};
        return chop(format, encode(SignalAnalysis::sineFloat(c.rate, c.channels, seconds, tone, amplitude, c.rightGain),
                                   c.sampleFormat));
    }

    QTemporaryDir m_dir;
};

// The file is read only after finish, since the last frames reach it there. Two seconds must give
// 32000 frames, give or take 2, whatever the input rate.
TEST_P(ConversionTest, FileIs16kMonoWithTheWholeToneAtItsLevel)
{
    RecordingWriter writer(path());
    for (const PcmBuffer& b : buffers())
        ASSERT_EQ(writer.append(b), std::nullopt);
    writer.finish(true);

    const SignalAnalysis::WavContents wav = SignalAnalysis::readWav(path());
    ASSERT_TRUE(wav.ok) << wav.error.toStdString();
    EXPECT_EQ(wav.sampleRate, 16000);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Nothing lost to the resampler's delay: the tail is flushed when the file is finished.
    EXPECT_NEAR(double(wav.samples.size()), seconds * 16000, 2);
    // The writer's own count has to include the frames flushed by finish, not just those written
    // during append.
    EXPECT_EQ(qint64(wav.samples.size()), writer.recordedFrameCount());
    EXPECT_NEAR(SignalAnalysis::zeroCrossingFrequency(wav.samples, 16000, 200), tone, 0.5);
    // The tolerance is relative, so the quieter left-only case is held just as tightly: 2 % of
    // 0.177 is about 0.0035.
    EXPECT_NEAR(SignalAnalysis::rms(wav.samples, 200), expectedRms(), expectedRms() * 0.02);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // The mask drops the file type bits. Only the owner may read or write the recording.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// One feed object takes all buffers in turn. A new one per buffer would lose the filter's state at
// each cut and break the tone there.
TEST_P(ConversionTest, SideFeedIs24kMonoPcm16OfTheSameTone)
{
    Pcm16SideFeed feed;
    QByteArray stream;
    for (const PcmBuffer& b : buffers())
        stream += feed.chunk(b);
    const std::vector<int16_t> samples = SignalAnalysis::fromLittleEndian(stream);
    // Continuous across chunks; short only by what the filter still holds at the end
    // (its delay, some tens of milliseconds).
    EXPECT_LE(double(samples.size()), seconds * 24000 + 2);
    // For two seconds the allowed range is 46800 to 48002 frames. Unlike the writer, the feed is
    // given no finishing call here, so up to 50 ms may be missing.
    EXPECT_GE(double(samples.size()), seconds * 24000 - 0.05 * 24000);
    EXPECT_NEAR(SignalAnalysis::zeroCrossingFrequency(samples, 24000, 300), tone, 0.5);
    EXPECT_NEAR(SignalAnalysis::rms(samples, 300), expectedRms(), expectedRms() * 0.02);
}

// The rates cover a fractional ratio (44100 to 16000), a whole one (48000 to 16000), and inputs
// already at the rate of the file (16000) or of the feed (24000).
INSTANTIATE_TEST_SUITE_P(
    Formats, ConversionTest,
    ::testing::Values(ConversionCase{44100, 1, SF::float32, 1}, ConversionCase{44100, 2, SF::int16, 1},
                      ConversionCase{48000, 1, SF::int16, 1}, ConversionCase{48000, 2, SF::float32, 1},
                      ConversionCase{48000, 2, SF::float32, 0}, ConversionCase{48000, 2, SF::int32, 1},
                      ConversionCase{44100, 1, SF::float64, 1}, ConversionCase{16000, 2, SF::float32, 1},
                      ConversionCase{24000, 1, SF::int16, 1}),
    caseName);

class RecordingWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path() const { return m_dir.filePath(QStringLiteral("run.wav")); }
    QTemporaryDir m_dir;
};

// Input already in the target format must come back sample for sample, so even a rounding change
// of one step fails.
TEST_F(RecordingWriterTest, FileFormatIsWrittenUnchanged)
{
    std::vector<int16_t> samples(1600);
    // The ramp runs from -30000 to 1599 * 37 - 30000 = 29163, which stays within int16_t.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i * 37 - 30000);
    QByteArray bytes(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * 2));
    RecordingWriter writer(path());
    ASSERT_EQ(writer.append(PcmBuffer(PcmFormat::recordingTarget(), bytes)), std::nullopt);
    writer.finish(true);
    EXPECT_EQ(SignalAnalysis::readWav(path()).samples, samples);
}

// Each part lasts one second at its own rate, so 32000 frames are due. The tolerance is twice that
// of a single format, as there are two conversions; frames still held by the first one when the
// format changes must not be dropped.
TEST_F(RecordingWriterTest, FormatChangeMidRecordingKeepsTheFileFormat)
{
    RecordingWriter writer(path());
    const PcmFormat first{SF::float32, 48000, 2, true};
    const PcmFormat second{SF::int16, 44100, 1, true};
    for (const PcmBuffer& b : chop(first, encode(SignalAnalysis::sineFloat(48000, 2, 1.0, 440, 0.5), SF::float32)))
        ASSERT_EQ(writer.append(b), std::nullopt);
    for (const PcmBuffer& b : chop(second, encode(SignalAnalysis::sineFloat(44100, 1, 1.0, 440, 0.5), SF::int16)))
        ASSERT_EQ(writer.append(b), std::nullopt);
    writer.finish(true);
    const SignalAnalysis::WavContents wav = SignalAnalysis::readWav(path());
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.sampleRate, 16000);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_NEAR(double(wav.samples.size()), 2 * 16000, 4);
}

// An empty buffer is not an error, but it must leave no file behind.
TEST_F(RecordingWriterTest, FileIsCreatedByTheFirstBufferWithFrames)
{
    RecordingWriter writer(path());
    ASSERT_EQ(writer.append(PcmBuffer(PcmFormat::recordingTarget(), {})), std::nullopt);
    EXPECT_FALSE(writer.hasFile());
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_EQ(writer.recordedFrameCount(), 0);
}

TEST_F(RecordingWriterTest, HeaderIsCurrentBeforeTheFileIsClosed)
{
    // A recording whose process dies keeps what was written.
    RecordingWriter writer(path());
    std::vector<int16_t> samples(8000, 1234);
    // 8000 samples of two bytes each make the 16000 bytes.
    ASSERT_EQ(writer.append(PcmBuffer(PcmFormat::recordingTarget(),
                                      QByteArray(reinterpret_cast<const char*>(samples.data()), 16000))),
              std::nullopt);
    // Read while the writer is still open: the sizes in the header must already cover all 8000
    // samples.
    EXPECT_EQ(SignalAnalysis::readWav(path()).samples.size(), samples.size());
    writer.finish(true);
}

struct BadFormatCase {
    const char* name;
    PcmFormat format;
    // Compared as a whole, so any change to the error's wording has to be made here too.
    const char* message;
};

// RecordingWriterTest already derives from testing::Test, so only the parameter interface is
// added; TestWithParam would bring in a second Test base.
class BadFormatTest : public RecordingWriterTest, public ::testing::WithParamInterface<BadFormatCase> {};

TEST_P(BadFormatTest, FailsAndEveryLaterBufferFailsTheSame)
{
    RecordingWriter writer(path());
    const std::optional<AudioRecorderError> error = writer.append(PcmBuffer(GetParam().format, QByteArray(64, '\0')));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), AudioRecorderError::Kind::invalidInputFormat);
    EXPECT_EQ(error->message().toStdString(), GetParam().message);

    // This buffer is valid in itself, 160 frames in the target format, so its failure can only
    // come from the error the writer kept.
    std::vector<int16_t> good(160, 100);
    const auto again = writer.append(
        PcmBuffer(PcmFormat::recordingTarget(), QByteArray(reinterpret_cast<const char*>(good.data()), 320)));
    EXPECT_EQ(again, error);
    EXPECT_FALSE(writer.hasFile());
    EXPECT_EQ(writer.recordedFrameCount(), 0);
    // Bad input is kept apart from trouble with the file: this flag stays false although append
    // failed.
    EXPECT_FALSE(writer.fileWriteFailed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFormatTest,
    ::testing::Values(
        BadFormatCase{
            "notPcm",
            {SF::other, 48000, 2, true},
            "Invalid input format: capture sample buffer is not PCM (commonFormat=other, settings={format=lpcm, "
            "sampleRate=48000, channels=2, bitDepth=0, isFloat=false, isBigEndian=false, "
            "isNonInterleaved=false})."},
        BadFormatCase{"zeroChannels",
                      {SF::int16, 16000, 0, true},
                      "Invalid input format: capture sample buffer reported zero channels."},
        BadFormatCase{"zeroRate",
                      {SF::int16, 0, 1, true},
                      "Invalid input format: capture sample buffer reported an invalid sample rate (0)."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordingWriterTest, MissingPathFails)
{
    // Braces are needed, as parentheses around QString() would declare a function instead of a
    // writer.
    RecordingWriter writer{QString()};
    const auto error = writer.append(PcmBuffer(PcmFormat::recordingTarget(), QByteArray(320, '\0')));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message().toStdString(), "Could not begin recording audio: Missing temporary output URL.");
}

// Missing parent folders are not created. The buffer has frames because an empty one would not
// make the writer open its file.
TEST_F(RecordingWriterTest, FileThatCannotBeCreatedIsAWriterFailure)
{
    RecordingWriter writer(m_dir.filePath(QStringLiteral("no/such/folder/run.wav")));
    const auto error = writer.append(PcmBuffer(PcmFormat::recordingTarget(), QByteArray(320, '\0')));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), AudioRecorderError::Kind::audioFileWriteFailed);
    EXPECT_TRUE(error->message().contains(QStringLiteral("No such file or directory")));
    EXPECT_TRUE(writer.fileWriteFailed());
    EXPECT_EQ(writer.append(PcmBuffer(PcmFormat::recordingTarget(), QByteArray(320, '\0'))), error);
}

TEST_F(RecordingWriterTest, ExistingLinkAtThePathIsNotFollowed)
{
    const QString target = m_dir.filePath(QStringLiteral("elsewhere"));
    {
        // The inner scope closes the file, so its text is on disk before the writer runs.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    ASSERT_TRUE(QFile::link(target, path()));
    RecordingWriter writer(path());
    const auto error = writer.append(PcmBuffer(PcmFormat::recordingTarget(), QByteArray(320, '\0')));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), AudioRecorderError::Kind::audioFileWriteFailed);
    // Had the writer opened the link's target, the text would be overwritten or cut off.
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep"));
}

// A buffer the feed cannot use is skipped without lasting effect, whereas the writer stays failed
// after one.
TEST(Pcm16SideFeedTest, UnusableBufferGivesNoChunkAndTheNextOneDoes)
{
    Pcm16SideFeed feed;
    EXPECT_TRUE(feed.chunk(PcmBuffer({SF::other, 16000, 1, true}, QByteArray(320, '\1'))).isEmpty());
    EXPECT_TRUE(feed.chunk(PcmBuffer(PcmFormat::recordingTarget(), {})).isEmpty());
    // 0.2 s is 3200 frames, well beyond what the filter holds back, so some output is certain.
    const auto tone = encode(SignalAnalysis::sineFloat(16000, 1, 0.2, 440, 0.5), SF::int16);
    EXPECT_FALSE(feed.chunk(PcmBuffer(PcmFormat::recordingTarget(), tone)).isEmpty());
}

struct RmsCase {
    const char* name;
    PcmFormat format;
    QByteArray data;
    float rms;
};

QByteArray int16Bytes(std::initializer_list<int16_t> v)
{
    // This QByteArray constructor copies the bytes, which is necessary because the list's storage
    // ends with the caller's expression.
    return QByteArray(reinterpret_cast<const char*>(std::data(v)), qsizetype(v.size() * 2));
}
QByteArray int32Bytes(std::initializer_list<int32_t> v)
{
    return QByteArray(reinterpret_cast<const char*>(std::data(v)), qsizetype(v.size() * 4));
}
QByteArray floatBytes(std::initializer_list<float> v)
{
    return QByteArray(reinterpret_cast<const char*>(std::data(v)), qsizetype(v.size() * 4));
}

class RmsTest : public ::testing::TestWithParam<RmsCase> {};

TEST_P(RmsTest, MeasuresEverySampleOfEveryChannel)
{
    EXPECT_NEAR(PcmBuffer(GetParam().format, GetParam().data).rmsLevel(), GetParam().rms, 1e-6f);
}

// The level is relative to 32768 for int16: dividing by 32767 would give 1.00003 and miss the 1e-6
// tolerance. Both stereo cases hold the same samples in different order, with a mean square of
// (0.25 + 0.25) / 4 = 0.125 and a root of 0.354. The unsupported case uses non-zero bytes, so its
// 0 shows that they were not measured, and the empty one must not divide by a count of zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, RmsTest,
    ::testing::Values(
        RmsCase{"int16FullScaleNegative", {SF::int16, 16000, 1, true}, int16Bytes({-32768, -32768}), 1.0f},
        RmsCase{"int32FullScaleNegative",
                {SF::int32, 16000, 1, true},
                int32Bytes({std::numeric_limits<int32_t>::min()}),
                1.0f},
        // Both channels count: a silent right channel halves the mean square.
        RmsCase{
            "stereoInterleaved", {SF::float32, 48000, 2, true}, floatBytes({0.5f, 0, 0.5f, 0}), 0.5f / std::sqrt(2.0f)},
        RmsCase{"stereoPlanar", {SF::float32, 48000, 2, false}, floatBytes({0.5f, 0.5f, 0, 0}), 0.5f / std::sqrt(2.0f)},
        RmsCase{"digitalSilence", {SF::int16, 16000, 1, true}, int16Bytes({0, 0, 0}), 0.0f},
        RmsCase{"empty", {SF::int16, 16000, 1, true}, QByteArray(), 0.0f},
        RmsCase{"unsupportedFormat", {SF::other, 16000, 1, true}, QByteArray(16, '\x7f'), 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
