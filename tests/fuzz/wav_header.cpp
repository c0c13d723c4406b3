// A recording's file as the upload reads it: the RIFF chunk walk to "fmt " and "data".
#include "FuzzSupport.h"

#include "cloud/TranscriptionService.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const auto wav = TranscriptionService::parseWavHeader(bytes);
    const auto prepared = TranscriptionService::prepareAudioForSpeechKit(QStringLiteral("take.WAV"), bytes);
    FUZZ_CHECK(std::isfinite(prepared.durationSeconds) && prepared.durationSeconds >= 1);
    if (!wav) {
        FUZZ_CHECK(prepared.encoding == QLatin1String("OGG_OPUS"));
        FUZZ_CHECK(prepared.payload == bytes);
        FUZZ_CHECK(!prepared.sampleRateHertz);
        return 0;
    }
    FUZZ_CHECK(wav->sampleRate > 0 && wav->channels > 0);
    // The samples lie inside the file, after at least the RIFF header and one chunk header.
    FUZZ_CHECK(wav->pcm.size() <= bytes.size() - 20);
    FUZZ_CHECK(prepared.encoding == QLatin1String("LINEAR16_PCM"));
    FUZZ_CHECK(prepared.payload == wav->pcm);
    FUZZ_CHECK(prepared.sampleRateHertz == wav->sampleRate);
    return 0;
}
