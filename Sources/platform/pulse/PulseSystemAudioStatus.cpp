/*
 * Reads and sets the default sink's mute state and volume by turning libpulse's asynchronous calls
 * into blocking ones. Each query passes a request struct from its own stack frame through the
 * connection's run() to libpulse as userdata; the callback fills it in and marks it finished, and
 * the method then reads the result.
 */
#include "platform/pulse/PulseSystemAudioStatus.h"

#include "platform/pulse/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace {

// Stands for whatever sink the server has as its default at the moment of the call.
constexpr const char* defaultSink = "@DEFAULT_SINK@";
constexpr int timeoutMs = 1000;

struct SinkRequest {
    PulseConnection::Request done;
    bool found = false;
    bool muted = false;
    pa_volume_t volume = PA_VOLUME_MUTED;
};

void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    auto* request = static_cast<SinkRequest*>(userdata);
    // libpulse calls back with eol 0 for a sink, then with a positive eol after the last one or a
    // negative eol on failure. Both ends finish the request; after a failure `found` stays false.
    if (eol != 0) {
        request->done.finish();
        return;
    }
    if (info && !request->found) {
        request->found = true;
        request->muted = info->mute != 0;
        // The loudest channel stands for the device, as a volume slider shows it.
        request->volume = pa_cvolume_max(&info->volume);
    }
}

struct SuccessRequest {
    PulseConnection::Request done;
    bool success = false;
};

void succeeded(pa_context*, int success, void* userdata)
{
    auto* request = static_cast<SuccessRequest*>(userdata);
    request->success = success != 0;
    request->done.finish();
}

} // namespace

PulseSystemAudioStatus::PulseSystemAudioStatus(PulseConnection* shared)
    : m_ownConnection(shared ? nullptr : std::make_unique<PulseConnection>("ZerbKorvel output")),
      m_connection(shared ? shared : m_ownConnection.get())
{
}

// Defined here because destroying the unique_ptr needs the complete PulseConnection, which the
// header only declares.
PulseSystemAudioStatus::~PulseSystemAudioStatus() = default;

std::optional<PulseSystemAudioStatus::SinkState> PulseSystemAudioStatus::readDefaultSink()
{
    SinkRequest request;
    const bool answered = m_connection->run(timeoutMs, request.done, [&request](pa_context* context) {
        return pa_context_get_sink_info_by_name(context, defaultSink, &sinkInfo, &request);
    });
    if (!answered || !request.found)
        return std::nullopt;
    SinkState state;
    state.muted = request.muted;
    // PA_VOLUME_NORM (65536) is 100%: 32768 gives 0.5, and an amplified 98304 gives 1.5, clamped
    // to 1.
    state.volume = std::clamp(float(double(request.volume) / double(PA_VOLUME_NORM)), 0.0f, 1.0f);
    return state;
}

bool PulseSystemAudioStatus::isDefaultOutputMuted()
{
    const std::optional<SinkState> sink = readDefaultSink();
    // A sink that can't be read counts as not muted.
    return sink && sink->muted;
}

bool PulseSystemAudioStatus::setDefaultOutputMuted(bool muted)
{
    SuccessRequest request;
    const bool answered = m_connection->run(timeoutMs, request.done, [&request, muted](pa_context* context) {
        return pa_context_set_sink_mute_by_name(context, defaultSink, muted ? 1 : 0, &succeeded, &request);
    });
    // An answer alone is not enough: the server may also answer that it refused the change.
    return answered && request.success;
}

std::optional<float> PulseSystemAudioStatus::defaultOutputVolume()
{
    const std::optional<SinkState> sink = readDefaultSink();
    if (!sink)
        return std::nullopt;
    return sink->volume;
}
