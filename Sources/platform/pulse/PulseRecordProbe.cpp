/*
 * Finds out whether the sound server lets this process record, by opening a short-lived record
 * stream without reading any audio from it. It runs a plain main loop on the calling thread and
 * sets no callbacks: after each turn it looks at the state of the context, then of the stream. One
 * clock covers both waits, so they share the time limit. Each wait ends in ready, in an error that
 * outcomeForError() sorts, or with time used up, and all of these paths meet at the cleanup.
 */
#include "platform/pulse/PulseRecordProbe.h"

#include <QElapsedTimer>

#include <pulse/pulseaudio.h>

namespace PulseRecordProbe {

namespace {

// Only a denied access or a failed authentication counts as a refusal; other errors, such as a
// refused connection, say nothing about permission.
Outcome outcomeForError(int error)
{
    return error == PA_ERR_ACCESS || error == PA_ERR_AUTHKEY ? Outcome::refused : Outcome::unavailable;
}

} // namespace

Outcome probe(int timeoutMs, QString* detail)
{
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return Outcome::unavailable;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "ZerbKorvel microphone check");
    pa_stream* stream = nullptr;
    Outcome outcome = Outcome::unavailable;
    QString why;
    QElapsedTimer clock;
    clock.start();

    // With a limit of 2000 ms and 500 ms gone this gives 1500000 µs. It stops at 0 because
    // libpulse takes a negative timeout as a wait without end.
    auto remainingUs = [&]() -> int {
        const qint64 left = timeoutMs - clock.elapsed();
        return left > 0 ? int(left * 1000) : 0;
    };
    // One turn of the loop, waiting no longer than the time that is left.
    auto iterate = [&]() -> bool {
        if (remainingUs() <= 0)
            return false;
        // The three steps are called one by one because pa_mainloop_iterate() can only block or
        // not block, with no time limit.
        if (pa_mainloop_prepare(loop, remainingUs()) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
            return false;
        return true;
    };

    if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // The error is read from the context, so a missing context needs a text of its own and
        // keeps `unavailable`.
        why = context ? QString::fromUtf8(pa_strerror(pa_context_errno(context))) : QStringLiteral("no context");
        if (context)
            outcome = outcomeForError(pa_context_errno(context));
    } else {
        pa_context_state_t contextState = PA_CONTEXT_UNCONNECTED;
        while ((contextState = pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(contextState)) {
            if (!iterate())
                break;
        }
        if (contextState != PA_CONTEXT_READY) {
            // A state that is still good here means the wait ended without an answer, so there is
            // no error code to sort.
            outcome =
                PA_CONTEXT_IS_GOOD(contextState) ? Outcome::unavailable : outcomeForError(pa_context_errno(context));
            why = PA_CONTEXT_IS_GOOD(contextState) ? QStringLiteral("no answer from the sound server")
                                                   : QString::fromUtf8(pa_strerror(pa_context_errno(context)));
        } else {
            const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
            stream = pa_stream_new(context, "microphone check", &spec, nullptr);
            // Success here only means the request was sent; the server's decision shows later in
            // the stream's state. The null device name asks for the default source.
            if (!stream || pa_stream_connect_record(stream, nullptr, nullptr, PA_STREAM_NOFLAGS) < 0) {
                outcome = outcomeForError(pa_context_errno(context));
                why = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
            } else {
                pa_stream_state_t streamState = PA_STREAM_UNCONNECTED;
                while ((streamState = pa_stream_get_state(stream)) != PA_STREAM_READY &&
                       PA_STREAM_IS_GOOD(streamState)) {
                    if (!iterate())
                        break;
                }
                if (streamState == PA_STREAM_READY) {
                    outcome = Outcome::accepted;
                } else {
                    outcome = PA_STREAM_IS_GOOD(streamState) ? Outcome::unavailable
                                                             : outcomeForError(pa_context_errno(context));
                    why = PA_STREAM_IS_GOOD(streamState) ? QStringLiteral("no answer from the sound server")
                                                         : QString::fromUtf8(pa_strerror(pa_context_errno(context)));
                }
                pa_stream_disconnect(stream);
            }
        }
    }

    // Released in the reverse order of creation: stream and context both use the loop, so it is
    // freed last.
    if (stream)
        pa_stream_unref(stream);
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    // The text stays empty when recording was accepted.
    if (detail)
        *detail = why;
    return outcome;
}

} // namespace PulseRecordProbe
