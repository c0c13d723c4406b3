/*
 * Finds the model's key code for a Qt key event by trying sources from the most exact to the
 * least, and extracts the text that names a key. The last source, Qt's own key value, cannot tell
 * the sides of most modifiers, so it is used when the native values give no result.
 */
#include "shortcuts/QtKeyTranslation.h"

#include "platform/KeySymbolTable.h"

#include <QHash>
#include <QKeyEvent>

namespace {

std::optional<VirtualKeyCode> fromQtKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad's Enter is decided before the table lookup, because the table maps a plain Return
    // to code 36.
    if (key == Qt::Key_Enter || (key == Qt::Key_Return && (modifiers & Qt::KeypadModifier)))
        return VirtualKey::keypadEnter;
    // Shift, Control, Alt and Meta carry no side in Qt's key value and map to the left key, while
    // AltGr maps to the right Alt key's code 61. Backtab is what Qt reports for Shift+Tab, so it
    // shares code 48 with Tab.
    static const QHash<int, quint16> table = {
        {Qt::Key_A, 0},          {Qt::Key_S, 1},          {Qt::Key_D, 2},           {Qt::Key_F, 3},
        {Qt::Key_H, 4},          {Qt::Key_G, 5},          {Qt::Key_Z, 6},           {Qt::Key_X, 7},
        {Qt::Key_C, 8},          {Qt::Key_V, 9},          {Qt::Key_B, 11},          {Qt::Key_Q, 12},
        {Qt::Key_W, 13},         {Qt::Key_E, 14},         {Qt::Key_R, 15},          {Qt::Key_Y, 16},
        {Qt::Key_T, 17},         {Qt::Key_1, 18},         {Qt::Key_2, 19},          {Qt::Key_3, 20},
        {Qt::Key_4, 21},         {Qt::Key_6, 22},         {Qt::Key_5, 23},          {Qt::Key_Equal, 24},
        {Qt::Key_9, 25},         {Qt::Key_7, 26},         {Qt::Key_Minus, 27},      {Qt::Key_8, 28},
        {Qt::Key_0, 29},         {Qt::Key_BracketRight, 30}, {Qt::Key_O, 31},       {Qt::Key_U, 32},
        {Qt::Key_BracketLeft, 33}, {Qt::Key_I, 34},       {Qt::Key_P, 35},          {Qt::Key_Return, 36},
        {Qt::Key_L, 37},         {Qt::Key_J, 38},         {Qt::Key_Apostrophe, 39}, {Qt::Key_K, 40},
        {Qt::Key_Semicolon, 41}, {Qt::Key_Backslash, 42}, {Qt::Key_Comma, 43},      {Qt::Key_Slash, 44},
        {Qt::Key_N, 45},         {Qt::Key_M, 46},         {Qt::Key_Period, 47},     {Qt::Key_Tab, 48},
        {Qt::Key_Backtab, 48},   {Qt::Key_Space, 49},     {Qt::Key_QuoteLeft, 50},  {Qt::Key_Backspace, 51},
        {Qt::Key_Escape, 53},    {Qt::Key_Meta, 55},      {Qt::Key_Shift, 56},      {Qt::Key_CapsLock, 57},
        {Qt::Key_Alt, 58},       {Qt::Key_Control, 59},   {Qt::Key_AltGr, 61},      {Qt::Key_Menu, 63},
        {Qt::Key_Super_L, 55},   {Qt::Key_Super_R, 54},
        {Qt::Key_Insert, 114},   {Qt::Key_Home, 115},     {Qt::Key_PageUp, 116},    {Qt::Key_Delete, 117},
        {Qt::Key_End, 119},      {Qt::Key_PageDown, 121}, {Qt::Key_Left, 123},      {Qt::Key_Right, 124},
        {Qt::Key_Down, 125},     {Qt::Key_Up, 126},       {Qt::Key_F1, 122},        {Qt::Key_F2, 120},
        {Qt::Key_F3, 99},        {Qt::Key_F4, 118},       {Qt::Key_F5, 96},         {Qt::Key_F6, 97},
        {Qt::Key_F7, 98},        {Qt::Key_F8, 100},       {Qt::Key_F9, 101},        {Qt::Key_F10, 109},
        {Qt::Key_F11, 103},      {Qt::Key_F12, 111},      {Qt::Key_F13, 105},       {Qt::Key_F14, 107},
        {Qt::Key_F15, 113},      {Qt::Key_F16, 106},      {Qt::Key_F17, 64},        {Qt::Key_F18, 79},
        {Qt::Key_F19, 80},       {Qt::Key_F20, 90},
    };
    const auto it = table.constFind(key);
    if (it == table.constEnd())
        return std::nullopt;
    return VirtualKeyCode{*it};
}

} // namespace

std::optional<VirtualKeyCode> QtKeyTranslation::virtualKeyCode(const QKeyEvent& event, const NativeKeyTranslator& translator)
{
    // A native value of 0 means the event has none. A symbol the table does not know falls through
    // to the next source instead of ending the search.
    if (event.nativeVirtualKey() != 0) {
        if (auto code = KeySymbolTable::virtualKeyCode(event.nativeVirtualKey()))
            return code;
    }
    // The translator is optional; an empty one would throw when called, hence the test.
    if (translator && event.nativeScanCode() != 0) {
        if (auto code = translator(event.nativeScanCode()))
            return code;
    }
    return fromQtKey(event.key(), event.modifiers());
}

QString QtKeyTranslation::charactersIgnoringModifiers(const QKeyEvent& event)
{
    // Qt's key value is the unshifted character for Latin keys; the event text carries the
    // modifiers' effect (Shift's capitals, Control's control characters).
    const int key = event.key();
    // This range starts above the space, 0x20, and ends with Latin-1. Qt::Key_A is 0x41, the
    // capital letter, so it is lowered to "a".
    if (key >= 0x21 && key <= 0xff)
        return QString(QChar(key)).toLower();
    // Keys outside that range use the event's text without its unprintable characters. The result
    // is empty for a key that types nothing printable.
    QString text;
    for (QChar c : event.text()) {
        if (c.isPrint())
            text += c;
    }
    return text;
}
