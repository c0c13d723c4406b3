/*
 * Translates an XKB key name into the model's key code by scanning a fixed table, with no result
 * for a name the table lacks. No X call is made, so the answer depends on the name alone.
 */
#include "platform/x11/XkbKeyPositions.h"

#include <cstring>

namespace {

struct Row {
    const char* name;
    quint16 code;
};

// The alphanumeric block, Return and the keys around it, and the keypad.
constexpr Row rows[] = {
    {"AE01", 18}, {"AE02", 19}, {"AE03", 20}, {"AE04", 21}, {"AE05", 23}, {"AE06", 22}, {"AE07", 26}, {"AE08", 28},
    {"AE09", 25}, {"AE10", 29}, {"AE11", 27}, {"AE12", 24}, {"AD01", 12}, {"AD02", 13}, {"AD03", 14}, {"AD04", 15},
    {"AD05", 17}, {"AD06", 16}, {"AD07", 32}, {"AD08", 34}, {"AD09", 31}, {"AD10", 35}, {"AD11", 33}, {"AD12", 30},
    {"AC01", 0},  {"AC02", 1},  {"AC03", 2},  {"AC04", 3},  {"AC05", 5},  {"AC06", 4},  {"AC07", 38}, {"AC08", 40},
    {"AC09", 37}, {"AC10", 41}, {"AC11", 39}, {"AB01", 6},  {"AB02", 7},  {"AB03", 8},  {"AB04", 9},  {"AB05", 11},
    {"AB06", 45}, {"AB07", 46}, {"AB08", 43}, {"AB09", 47}, {"AB10", 44}, {"TLDE", 50}, {"BKSL", 42}, {"AC12", 42},
    {"LSGT", 10}, {"SPCE", 49}, {"RTRN", 36}, {"TAB", 48},  {"BKSP", 51}, {"ESC", 53},  {"KPEN", 76}, {"KPDL", 65},
    {"KPMU", 67}, {"KPAD", 69}, {"KPDV", 75}, {"KPSU", 78}, {"KPEQ", 81}, {"KP0", 82},  {"KP1", 83},  {"KP2", 84},
    {"KP3", 85},  {"KP4", 86},  {"KP5", 87},  {"KP6", 88},  {"KP7", 89},  {"KP8", 91},  {"KP9", 92},  {"AE13", 93},
    {"AB11", 94},
};

// XKB key names are four bytes, zero-padded when shorter.
bool sameName(const char* keyName, const char* rowName)
{
    // The limit of 4 matters because a four-character key name has no terminator to stop at.
    // Shorter names compare their zero byte too, so "KP1" matches only "KP1".
    return std::strncmp(keyName, rowName, 4) == 0;
}

} // namespace

namespace XkbKeyPositions {

std::optional<VirtualKeyCode> virtualKeyCode(const char* keyName)
{
    if (!keyName)
        return std::nullopt;
    // Names are unique but codes are not: BKSL and AC12 both give 42, so the table cannot simply
    // be read backwards.
    for (const Row& row : rows) {
        if (sameName(keyName, row.name))
            return VirtualKeyCode{row.code};
    }
    return std::nullopt;
}

} // namespace XkbKeyPositions
