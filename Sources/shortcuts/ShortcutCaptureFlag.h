#pragma once

#include <functional>

// A two-way boolean owned by someone else: the capture row reads and writes whether it
// records through it.
struct ShortcutCaptureFlag {
    std::function<bool()> get;
    std::function<void(bool)> set;
};
