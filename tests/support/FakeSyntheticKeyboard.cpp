#include "support/FakeSyntheticKeyboard.h"

FakeSyntheticKeyboard::FakeSyntheticKeyboard(QObject* parent) : SyntheticKeyboard(parent)
{
    layout.insert(QLatin1Char('v'), VirtualKeyCode{9});
    layout.insert(QLatin1Char('a'), VirtualKeyCode{0});
}

Result<VirtualKeyCode> FakeSyntheticKeyboard::keyCodeForCharacter(QChar character)
{
    lookups.append(character);
    if (!layout.contains(character))
        return Result<VirtualKeyCode>::failure(QStringLiteral("no key types it"));
    return layout.value(character);
}

Status FakeSyntheticKeyboard::sendPasteChord(VirtualKeyCode key)
{
    sent.append({true, key, clock ? clock() : 0});
    return failSends ? Status::failure(QStringLiteral("refused")) : Status::success();
}

Status FakeSyntheticKeyboard::sendKey(VirtualKeyCode key)
{
    sent.append({false, key, clock ? clock() : 0});
    return failSends ? Status::failure(QStringLiteral("refused")) : Status::success();
}
