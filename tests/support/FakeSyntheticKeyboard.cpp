/*
 * Answers layout and focus questions from fields the test sets, and logs lookups and sends with
 * the time from the test's clock, or 0 when none is set.
 */
#include "support/FakeSyntheticKeyboard.h"

FakeSyntheticKeyboard::FakeSyntheticKeyboard(QObject* parent) : SyntheticKeyboard(parent)
{
    layout.insert(QLatin1Char('v'), VirtualKeyCode{9});
    layout.insert(QLatin1Char('a'), VirtualKeyCode{0});
}

Result<VirtualKeyCode> FakeSyntheticKeyboard::keyCodeForCharacter(QChar character)
{
    lookups.append(character);
    askedAtMs.append(clock ? clock() : 0);
    // Tested with contains() because 0 is a real key code here, the one for 'a', and can't mean
    // "missing".
    if (!layout.contains(character))
        return Result<VirtualKeyCode>::failure(QStringLiteral("no key types it"));
    return layout.value(character);
}

PasteChord FakeSyntheticKeyboard::pasteChordForFocusedWindow()
{
    askedAtMs.append(clock ? clock() : 0);
    return focusedChord;
}

std::optional<FocusedWindow> FakeSyntheticKeyboard::focusedWindow()
{
    return focused;
}

Status FakeSyntheticKeyboard::sendPasteChord(PasteChord chord, VirtualKeyCode vKey)
{
    sent.append({true, vKey, clock ? clock() : 0, chord});
    // Runs after the chord is logged and before failSends is read, so the callback sees the entry
    // and runs for failing sends too.
    if (onPaste)
        onPaste();
    return failSends ? Status::failure(QStringLiteral("refused")) : Status::success();
}

Status FakeSyntheticKeyboard::sendKey(VirtualKeyCode key)
{
    sent.append({false, key, clock ? clock() : 0});
    return failSends ? Status::failure(QStringLiteral("refused")) : Status::success();
}
