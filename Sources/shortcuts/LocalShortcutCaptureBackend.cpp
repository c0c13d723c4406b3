/*
 * Runs as an event filter on the whole application and turns Qt key events into callbacks. Each
 * press or release is first translated to a key code. A modifier's own change updates
 * m_pressedModifierKeyCodes, which snapshot later reads to tell left from right. An ordinary key
 * is reported as the held modifiers, then the key, then its text, so the receiver knows the
 * modifiers before the key they belong to. start and stop both clear the remembered modifiers, so
 * no capture inherits them from the one before.
 */
#include "shortcuts/LocalShortcutCaptureBackend.h"

#include "shortcuts/ModifierKeyEventState.h"
#include "shortcuts/ShortcutBinding.h"

#include <QCoreApplication>
#include <QKeyEvent>

LocalShortcutCaptureBackend::LocalShortcutCaptureBackend(QtKeyTranslation::NativeKeyTranslator translator,
                                                         QObject* parent)
    : QObject(parent), m_translator(std::move(translator))
{
}

LocalShortcutCaptureBackend::~LocalShortcutCaptureBackend()
{
    stop();
}

void LocalShortcutCaptureBackend::start()
{
    // A restart must not keep the filter or the modifiers of the previous run. Without an
    // application object nothing is installed and m_capturing stays false.
    stop();
    // Qt cannot tell which modifiers are already held; they show up through the
    // modifier state of the first key press instead.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        m_capturing = true;
    }
}

void LocalShortcutCaptureBackend::stop()
{
    // Calling this twice is harmless: the filter is removed only if start installed it. The
    // application object is looked up again because it may be gone at shutdown.
    if (m_capturing) {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }
    m_capturing = false;
    m_pressedModifierKeyCodes.clear();
}

bool LocalShortcutCaptureBackend::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepting the override keeps the key from triggering any shortcut or action.
        event->accept();
        // Nothing is reported here, since the KeyPress that follows carries the same key.
        return true;
    case QEvent::KeyPress:
        handleKeyPress(static_cast<QKeyEvent*>(event));
        return true;
    case QEvent::KeyRelease:
        handleKeyRelease(static_cast<QKeyEvent*>(event));
        return true;
    default:
        return false;
    }
}

VirtualKeyCodeSet LocalShortcutCaptureBackend::snapshot(const QKeyEvent& event) const
{
    // Sides come from the modifier presses seen; a family the event holds without one seen
    // (held before the capture began) counts as its left key.
    const Qt::KeyboardModifiers mods = event.modifiers();
    struct Family {
        Qt::KeyboardModifier qt;
        VirtualKeyCode left, right;
    };
    const Family families[] = {
        {Qt::MetaModifier, VirtualKey::leftCommand, VirtualKey::rightCommand},
        {Qt::ControlModifier, VirtualKey::leftControl, VirtualKey::rightControl},
        {Qt::AltModifier, VirtualKey::leftOption, VirtualKey::rightOption},
        {Qt::ShiftModifier, VirtualKey::leftShift, VirtualKey::rightShift},
    };
    VirtualKeyCodeSet held;
    for (const Family& f : families) {
        const bool left = m_pressedModifierKeyCodes.count(f.left) > 0;
        const bool right = m_pressedModifierKeyCodes.count(f.right) > 0;
        // AltGr can arrive as GroupSwitchModifier instead of AltModifier, so either one marks the
        // Alt family as held.
        const bool inEvent = mods.testFlag(f.qt) || (f.qt == Qt::AltModifier && mods.testFlag(Qt::GroupSwitchModifier));
        // A side seen pressed counts until its release is seen, even if this event's modifiers
        // lack it. With Shift in the event, a right Shift seen gives right Shift alone, and no
        // side seen gives left Shift.
        if (!inEvent && !left && !right)
            continue;
        if (left)
            held.insert(f.left);
        if (right)
            held.insert(f.right);
        if (!left && !right)
            held.insert(f.left);
    }
    // Fn is missing from the families above, so its state comes from the presses seen and is
    // passed on as the trusted value.
    const bool fnDown = m_pressedModifierKeyCodes.count(ModifierKeyEventState::fnKeyCode) > 0;
    return ModifierKeyEventState::pressedModifierKeyCodes({{}, ModifierKeyEventState::flags(held)}, fnDown);
}

void LocalShortcutCaptureBackend::handleKeyPress(QKeyEvent* event)
{
    const std::optional<VirtualKeyCode> code = QtKeyTranslation::virtualKeyCode(*event, m_translator);
    if (!code || *code == VirtualKey::capsLock)
        return;
    if (ShortcutBinding::isModifierKeyCode(*code)) {
        // A modifier's change, not a key press; its auto-repeat is no change.
        if (m_pressedModifierKeyCodes.count(*code))
            return;
        m_pressedModifierKeyCodes.insert(*code);
        if (onInputEvent)
            onInputEvent(ShortcutInputEvent::modifierChanged(*code, true));
        return;
    }
    if (onInputEvent)
        onInputEvent(ShortcutInputEvent::modifierSnapshot(snapshot(*event)));
    if (onInputEvent)
        onInputEvent(ShortcutInputEvent::keyChanged(*code, true, event->isAutoRepeat()));
    if (onKeyDownEvent)
        onKeyDownEvent({*code, QtKeyTranslation::charactersIgnoringModifiers(*event), event->isAutoRepeat()});
}

void LocalShortcutCaptureBackend::handleKeyRelease(QKeyEvent* event)
{
    // Ordinary keys' releases are not reported; modifier releases are changes.
    const std::optional<VirtualKeyCode> code = QtKeyTranslation::virtualKeyCode(*event, m_translator);
    // Auto-repeat can deliver releases while the key is still down; acting on them would forget a
    // held modifier.
    if (!code || !ShortcutBinding::isModifierKeyCode(*code) || event->isAutoRepeat())
        return;
    m_pressedModifierKeyCodes.erase(*code);
    if (onInputEvent)
        onInputEvent(ShortcutInputEvent::modifierChanged(*code, false));
}
