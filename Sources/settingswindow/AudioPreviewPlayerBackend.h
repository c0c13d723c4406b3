#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One running playback of a file. Destroying it stops the sound. Main thread only.
class AudioPreviewPlayback {
public:
    virtual ~AudioPreviewPlayback() = default;
    // Whether sound is coming out now (false while still starting, after the end and after stop()).
    virtual bool isPlaying() const = 0;
    // The position in the file, in seconds.
    virtual double currentTime() const = 0;
    // Stops at once; no end is reported for a stop.
    virtual void stop() = 0;
};

// Opens and plays the recordings of the run log. Main thread only; nothing blocks on
// more than reading a file header.
class AudioPreviewPlayerBackend {
public:
    virtual ~AudioPreviewPlayerBackend() = default;
    // The length of the file in seconds; none when it is missing or cannot be read as audio.
    virtual std::optional<double> duration(const QString& path) = 0;
    // Starts playing the file from its beginning; none when it cannot be opened.
    // `finished` runs later on the main thread, never from within this call, when the
    // playback ends by itself: at the end of the file or because decoding failed. It
    // can arrive after the playback object has been stopped or destroyed.
    virtual std::unique_ptr<AudioPreviewPlayback> play(const QString& path, std::function<void()> finished) = 0;
};
