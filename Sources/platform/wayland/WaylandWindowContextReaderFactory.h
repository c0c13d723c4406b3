#pragma once

#include "platform/SyntheticKeyboard.h"
#include "platform/WindowContextReader.h"
#include "platform/wayland/WaylandWindowContextReader.h"

#include <QProcessEnvironment>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The window context reader the session offers, chosen once at start: the compositor's
// window list (wlroots' foreign-toplevel, KWin's window management) in a Wayland session
// that gives one to this program, else EWMH through the X server as on X11.
struct WindowContextChoice {
    enum class Kind { x11, waylandToplevels };
    Kind kind = Kind::x11;
    std::unique_ptr<WindowContextReader> reader;
    // The window with the keyboard focus as the compositor's list tells it, for the paste
    // chord; empty where the list is not read.
    std::function<std::optional<FocusedWindow>()> focusedWindow;
};

// Asks the compositor of the environment's WAYLAND_DISPLAY, waiting at most `wait`.
// `selectedText` reads the selection of a Wayland window (empty: not known).
WindowContextChoice chooseWindowContextReader(const QProcessEnvironment& environment,
                                              WaylandWindowContextReader::SelectedTextSource selectedText,
                                              std::chrono::milliseconds wait = std::chrono::milliseconds(1000));
