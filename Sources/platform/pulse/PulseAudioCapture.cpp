/*
 * Records one source of the sound server and hands its samples to the caller's handlers in pieces.
 * Opening does not wait for the server: the constructor starts a loop thread and a connection, and
 * a chain of callbacks does the rest, from context ready, to the source's details, to a record
 * stream built from them, to `opened` and then the audio. A step that goes wrong ends in fail(),
 * which drops the stream and reports a single failure. The loop's lock guards the state shared by
 * the callbacks and the destructor.
 */
#include "platform/pulse/PulseAudioCapture.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace {

// Must not be destroyed from inside a handler that runs on the loop's thread: the destructor locks
// the loop and joins that very thread.
class PulseRecordStream final : public AudioCapture::Stream {
public:
    // A failure found here calls handlers.failed on the caller's thread, before open() has
    // returned the stream. A fragment length of 0 or less is raised to 1 ms, so that
    // createStream() has a positive time to turn into bytes.
    PulseRecordStream(const QByteArray& clientName, const QByteArray& sourceName, int sampleRate, int fragmentMs,
                      AudioCapture::Handlers handlers)
        : m_sourceName(sourceName), m_sampleRate(sampleRate), m_fragmentMs(std::max(fragmentMs, 1)),
          m_handlers(std::move(handlers))
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
            if (m_loop)
                pa_threaded_mainloop_free(m_loop);
            // A null loop tells the destructor that there is nothing left to take down.
            m_loop = nullptr;
            fail(AudioCapture::Failure::openError, QStringLiteral("The sound library could not start."));
            return;
        }
        // The loop's thread is already running, so the context may be touched only with the lock
        // held. Callbacks from that thread wait until the unlock below.
        pa_threaded_mainloop_lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), clientName.constData());
        if (m_context) {
            pa_context_set_state_callback(m_context, &PulseRecordStream::contextStateChanged, this);
            // Never start a server of our own: the session's server is the one that counts.
            if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
                failWithContextError(AudioCapture::Failure::openError);
        } else {
            fail(AudioCapture::Failure::openError, QStringLiteral("The sound library could not start."));
        }
        pa_threaded_mainloop_unlock(m_loop);
    }

    ~PulseRecordStream() override
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        // With the lock held no callback is halfway through, and with the handlers emptied none
        // can reach the caller from here on.
        m_handlers = {};
        dropStreamLocked();
        if (m_context) {
            // Disconnecting changes the state to terminated; with the callback still set,
            // contextStateChanged() would take that for a failure.
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        pa_threaded_mainloop_unlock(m_loop);
        // Stopping waits for the loop's thread to end, and that thread may need the lock to get
        // there. Holding the lock here would deadlock.
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

private:
    // Loop thread, loop locked (or the constructor, before the loop has anything to do).
    void fail(AudioCapture::Failure failure, const QString& detail)
    {
        // One breakdown can show up twice, on the context and on the stream. Only the first is
        // reported.
        if (m_failed)
            return;
        m_failed = true;
        // Dropped before the handler is told, so no audio follows the report of a failure.
        dropStreamLocked();
        if (m_handlers.failed)
            m_handlers.failed(failure, detail);
    }

    void failWithContextError(AudioCapture::Failure failure)
    {
        fail(failure, QString::fromUtf8(pa_strerror(m_context ? pa_context_errno(m_context) : PA_ERR_UNKNOWN)));
    }

    // The callbacks are removed before the disconnect, so that ending the stream ourselves is not
    // reported as a loss. A second call finds m_stream null and does nothing.
    void dropStreamLocked()
    {
        if (!m_stream)
            return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    static void contextStateChanged(pa_context* context, void* userdata)
    {
        auto* self = static_cast<PulseRecordStream*>(userdata);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            // An empty name stands for the server's default source. The source is looked up before
            // recording because its channels and rate shape the stream.
            const QByteArray name =
                self->m_sourceName.isEmpty() ? QByteArrayLiteral("@DEFAULT_SOURCE@") : self->m_sourceName;
            if (pa_operation* operation =
                    pa_context_get_source_info_by_name(context, name.constData(), &PulseRecordStream::sourceInfo, self))
                pa_operation_unref(operation);
            else
                self->failWithContextError(AudioCapture::Failure::openError);
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            // The same broken connection means two things to the caller: a recording that was cut
            // off, or one that never began.
            if (self->m_running)
                self->fail(AudioCapture::Failure::lost, QStringLiteral("The connection to the sound server was lost."));
            else
                self->failWithContextError(AudioCapture::Failure::openError);
        }
    }

    static void sourceInfo(pa_context* context, const pa_source_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<PulseRecordStream*>(userdata);
        // Negative means the query failed, for instance because no source has that name. A source
        // comes with 0, and the end of the answer with a positive value and no info.
        if (eol < 0) {
            self->failWithContextError(AudioCapture::Failure::openError);
            return;
        }
        if (info && !self->m_stream && !self->m_failed)
            self->createStream(context, *info);
    }

    void createStream(pa_context* context, const pa_source_info& info)
    {
        // The source's own channels: a server that mixed them down for us may add gain and
        // clip what was captured.
        pa_sample_spec spec = info.sample_spec;
        // Only the sample type and, when asked for, the rate differ from the source. A 44100 Hz
        // stereo source opened with m_sampleRate 16000 gives float samples at 16000 Hz in 2
        // channels; with 0 it stays at 44100 Hz.
        spec.format = PA_SAMPLE_FLOAT32LE;
        if (m_sampleRate > 0)
            spec.rate = uint32_t(m_sampleRate);
        // Filled in before the stream connects, because streamStateChanged() passes both the
        // format and the description to `opened`.
        m_format.sample = AudioCapture::Format::Sample::float32;
        m_format.sampleRate = int(spec.rate);
        m_format.channelCount = int(spec.channels);
        m_description = QString::fromUtf8(info.description ? info.description : info.name);
        if (!pa_sample_spec_valid(&spec)) {
            fail(AudioCapture::Failure::openError, QStringLiteral("The microphone reports no usable format."));
            return;
        }
        m_stream = pa_stream_new(context, "Dictation", &spec, &info.channel_map);
        if (!m_stream) {
            failWithContextError(AudioCapture::Failure::openError);
            return;
        }
        pa_stream_set_state_callback(m_stream, &PulseRecordStream::streamStateChanged, this);
        pa_stream_set_read_callback(m_stream, &PulseRecordStream::readable, this);
        pa_buffer_attr attr;
        // The largest value leaves a field to the server; tlength, prebuf and minreq matter only
        // for playback. The fragment size sets how much audio arrives at a time: 20 ms of 48000 Hz
        // stereo float is 960 frames of 8 bytes, so 7680 bytes.
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(pa_usec_to_bytes(pa_usec_t(m_fragmentMs) * 1000, &spec));
        // Recorded from this very source (not whatever is the default by then).
        if (pa_stream_connect_record(m_stream, info.name, &attr, PA_STREAM_ADJUST_LATENCY) < 0)
            failWithContextError(AudioCapture::Failure::openError);
    }

    static void streamStateChanged(pa_stream* stream, void* userdata)
    {
        auto* self = static_cast<PulseRecordStream*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) {
            if (!self->m_running) {
                // From here on a failure counts as `lost`; before this point it means the
                // recording could not start.
                self->m_running = true;
                if (self->m_handlers.opened)
                    self->m_handlers.opened(self->m_format, self->m_description);
            }
        } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            if (self->m_running)
                self->fail(AudioCapture::Failure::lost, QStringLiteral("The microphone stopped delivering audio."));
            else
                self->failWithContextError(AudioCapture::Failure::notRunning);
        }
    }

    static void readable(pa_stream* stream, size_t, void* userdata)
    {
        auto* self = static_cast<PulseRecordStream*>(userdata);
        // More than one fragment may be waiting, so the buffer is read until it is empty.
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0) {
                self->failWithContextError(AudioCapture::Failure::lost);
                return;
            }
            // An empty buffer has nothing to drop. A hole also has null data but a length above 0,
            // and it must be dropped like any other piece.
            if (bytes == 0)
                return;
            // A hole in the stream is silence of that length.
            QByteArray piece = data ? QByteArray(static_cast<const char*>(data), qsizetype(bytes))
                                    : QByteArray(qsizetype(bytes), '\0');
            // The data belongs to libpulse and is valid only until this call, which is why it was
            // copied first.
            pa_stream_drop(stream);
            if (self->m_handlers.audio)
                self->m_handlers.audio(std::move(piece));
            if (self->m_stream != stream)
                return; // a handler may not end the stream, but be safe with what follows
        }
    }

    QByteArray m_sourceName;
    int m_sampleRate;
    int m_fragmentMs;
    AudioCapture::Handlers m_handlers;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    AudioCapture::Format m_format;
    QString m_description;
    bool m_running = false;
    bool m_failed = false;
};

} // namespace

PulseAudioCapture::PulseAudioCapture(QByteArray clientName) : m_clientName(std::move(clientName)) {}

std::unique_ptr<AudioCapture::Stream> PulseAudioCapture::open(const QByteArray& sourceName, int sampleRate,
                                                              int fragmentMs, Handlers handlers)
{
    return std::make_unique<PulseRecordStream>(m_clientName, sourceName, sampleRate, fragmentMs, std::move(handlers));
}
