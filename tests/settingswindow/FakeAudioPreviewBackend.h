#pragma once

#include "settingswindow/AudioPreviewPlayerBackend.h"

#include <QHash>
#include <QList>

#include <memory>

// A scripted audio backend: lengths per path, playbacks whose position and playing flag
// the test sets, and the end of each playback delivered when the test says so.
class FakeAudioPreviewBackend final : public AudioPreviewPlayerBackend {
public:
    struct State {
        QString path;
        bool playing = true;
        double time = 0;
        bool stopped = false;
        std::function<void()> finished;
    };

    class Playback final : public AudioPreviewPlayback {
    public:
        explicit Playback(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        ~Playback() override { m_state->playing = false; }
        bool isPlaying() const override { return m_state->playing; }
        double currentTime() const override { return m_state->time; }
        void stop() override
        {
            m_state->playing = false;
            m_state->stopped = true;
        }

    private:
        std::shared_ptr<State> m_state;
    };

    std::optional<double> duration(const QString& path) override
    {
        ++durationReads;
        if (!lengths.contains(path))
            return std::nullopt;
        return lengths.value(path);
    }

    std::unique_ptr<AudioPreviewPlayback> play(const QString& path, std::function<void()> finished) override
    {
        if (!playable)
            return nullptr;
        auto state = std::make_shared<State>();
        state->path = path;
        state->finished = std::move(finished);
        playbacks.append(state);
        return std::make_unique<Playback>(state);
    }

    QHash<QString, double> lengths;
    bool playable = true;
    int durationReads = 0;
    // Every playback started, oldest first.
    QList<std::shared_ptr<State>> playbacks;
};
