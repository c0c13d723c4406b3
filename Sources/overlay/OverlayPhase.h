#pragma once

#include <QHashFunctions>

#include <cstddef>
#include <functional>

// What the recording overlay shows. The order is part of the type: its position (0 to 4)
// is what the hash is made from.
enum class OverlayPhase { initializing, recording, transcribing, feedback, updateAvailable };

inline size_t qHash(OverlayPhase phase, size_t seed = 0) noexcept
{
    return ::qHash(int(phase), seed);
}

template <> struct std::hash<OverlayPhase> {
    size_t operator()(OverlayPhase phase) const noexcept { return std::hash<int>()(int(phase)); }
};
