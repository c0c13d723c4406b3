#include "platform/KeySymbolTable.h"

#include <QHash>

std::optional<VirtualKeyCode> KeySymbolTable::virtualKeyCode(quint32 keySymbol)
{
    static const QHash<quint32, quint16> table = {
        {0xff0d, 36},  // Return
        {0xff09, 48},  // Tab
        {0xfe20, 48},  // ISO_Left_Tab (Shift+Tab)
        {0x0020, 49},  // space
        {0xff08, 51},  // BackSpace
        {0xff1b, 53},  // Escape
        {0xffeb, 55},  // Super_L
        {0xffec, 54},  // Super_R
        {0xffe1, 56},  // Shift_L
        {0xffe2, 60},  // Shift_R
        {0xffe5, 57},  // Caps_Lock
        {0xffe9, 58},  // Alt_L
        {0xffe7, 58},  // Meta_L
        {0xffea, 61},  // Alt_R
        {0xffe8, 61},  // Meta_R
        {0xfe03, 61},  // ISO_Level3_Shift (AltGr)
        {0xffe3, 59},  // Control_L
        {0xffe4, 62},  // Control_R
        {0xff67, 63},  // Menu, our Fn
        {0xffff, 117}, // Delete
        {0xff63, 114}, // Insert, where the Help key sits
        {0xff50, 115}, // Home
        {0xff57, 119}, // End
        {0xff55, 116}, // Prior
        {0xff56, 121}, // Next
        {0xff51, 123}, // Left
        {0xff53, 124}, // Right
        {0xff54, 125}, // Down
        {0xff52, 126}, // Up
        {0xff8d, 76},  // KP_Enter
        {0xff7f, 71},  // Num_Lock, where the keypad Clear key sits
        {0xffae, 65},  {0xff9f, 65}, // KP_Decimal, KP_Delete
        {0xffaa, 67},  // KP_Multiply
        {0xffab, 69},  // KP_Add
        {0xffaf, 75},  // KP_Divide
        {0xffad, 78},  // KP_Subtract
        {0xffbd, 81},  // KP_Equal
        {0xffb0, 82},  {0xff9e, 82}, // KP_0, KP_Insert
        {0xffb1, 83},  {0xff9c, 83}, // KP_1, KP_End
        {0xffb2, 84},  {0xff99, 84}, // KP_2, KP_Down
        {0xffb3, 85},  {0xff9b, 85}, // KP_3, KP_Next
        {0xffb4, 86},  {0xff96, 86}, // KP_4, KP_Left
        {0xffb5, 87},  {0xff9d, 87}, // KP_5, KP_Begin
        {0xffb6, 88},  {0xff98, 88}, // KP_6, KP_Right
        {0xffb7, 89},  {0xff95, 89}, // KP_7, KP_Home
        {0xffb8, 91},  {0xff97, 91}, // KP_8, KP_Up
        {0xffb9, 92},  {0xff9a, 92}, // KP_9, KP_Prior
        // F1 ... F20
        {0xffbe, 122}, {0xffbf, 120}, {0xffc0, 99},  {0xffc1, 118}, {0xffc2, 96},
        {0xffc3, 97},  {0xffc4, 98},  {0xffc5, 100}, {0xffc6, 101}, {0xffc7, 109},
        {0xffc8, 103}, {0xffc9, 111}, {0xffca, 105}, {0xffcb, 107}, {0xffcc, 113},
        {0xffcd, 106}, {0xffce, 64},  {0xffcf, 79},  {0xffd0, 80},  {0xffd1, 90},
    };
    const auto it = table.constFind(keySymbol);
    if (it == table.constEnd())
        return std::nullopt;
    return VirtualKeyCode{*it};
}
