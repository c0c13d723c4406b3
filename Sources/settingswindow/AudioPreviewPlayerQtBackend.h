#pragma once

#include "settingswindow/AudioPreviewPlayerBackend.h"

// The desktop's audio preview: the length from the file's header through libsndfile,
// the sound through Qt Multimedia on the default output.
class AudioPreviewPlayerQtBackend final : public AudioPreviewPlayerBackend {
public:
    static AudioPreviewPlayerQtBackend& shared();

    std::optional<double> duration(const QString& path) override;
    std::unique_ptr<AudioPreviewPlayback> play(const QString& path, std::function<void()> finished) override;
};
