/*
 * Models a keyboard shortcut as a plain value that can be compared, hashed, named for display and
 * converted to and from JSON. A binding enters as a preset, as decoded JSON, or from the keyboard:
 * one factory takes a captured key event and the other a modifier key, both together with the set
 * of modifier keys held at that moment. The keyboard factories return an optional, so a caller has
 * to handle getting no binding. Static helpers supply the modifier tables, names and side
 * matching, and the stored fields are public, so nothing here stops a caller from changing one
 * without the others.
 */
#pragma once

#include "platform/Result.h"
#include "platform/VirtualKeyCode.h"
#include "shortcuts/CapturedKeyEvent.h"
#include "shortcuts/ShortcutBindingKind.h"
#include "shortcuts/ShortcutModifiers.h"
#include "shortcuts/ShortcutPreset.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// One dictation shortcut: a primary key (an ordinary key, or a modifier key itself), the
// logical modifiers held with it and, optionally, the exact modifier keys by side.
// A plain value; every operation is pure.
class ShortcutBinding {
public:
    // One row of the modifier families, for display.
    struct ModifierDisplaySpec {
        // The generic name belongs to the whole family, while the list pairs single key codes with
        // their own names. A list keeps the rows in the order they were added.
        ShortcutModifiers logicalModifier;
        QString genericDisplayName;
        QList<std::pair<VirtualKeyCode, QString>> exactDisplayNames;
    };

    // Gives a disabled binding, because the member initialisers below set the kind to disabled.
    ShortcutBinding() = default;
    // Stores the arguments as given, with no normalising and no check that kind, key code, preset
    // and exact codes fit together, so the caller must pass a consistent set.
    ShortcutBinding(VirtualKeyCode keyCode, QString keyDisplay, ShortcutModifiers modifiers, ShortcutBindingKind kind,
                    std::optional<ShortcutPreset> preset, std::optional<VirtualKeyCodeSet> exactModifierKeyCodes)
        : keyCode(keyCode), keyDisplay(std::move(keyDisplay)), modifiers(modifiers), kind(kind), preset(preset),
          exactModifierKeyCodes(std::move(exactModifierKeyCodes))
    {
    }

    // The braces give a default binding a definite key code. Equality needs that, since it
    // compares this field even when the binding is disabled.
    VirtualKeyCode keyCode{};
    // Part of equality, so two bindings with the same keys but different labels are not equal.
    QString keyDisplay = QStringLiteral("Disabled");
    ShortcutModifiers modifiers;
    ShortcutBindingKind kind = ShortcutBindingKind::disabled;
    std::optional<ShortcutPreset> preset;
    // No value and an empty set are different states, and equality tells them apart.
    std::optional<VirtualKeyCodeSet> exactModifierKeyCodes;

    // Compares every field in declaration order, so a field added to the class joins the
    // comparison automatically.
    bool operator==(const ShortcutBinding&) const = default;

    static ShortcutBinding disabled();
    static ShortcutBinding defaultHold();
    static ShortcutBinding defaultToggle();
    static ShortcutBinding presetBinding(ShortcutPreset preset);

    // The identity string "kind:keyCode:modifiers:preset-or-custom:exact,codes".
    QString id() const;
    // The kind alone decides this; key code, label and preset are not looked at.
    bool isDisabled() const { return kind == ShortcutBindingKind::disabled; }
    // The missing preset is not enough by itself: a default-constructed binding has no preset
    // either, yet it is disabled and so not custom.
    bool isCustom() const { return !preset.has_value() && !isDisabled(); }
    bool usesFnKey() const;
    bool requiresExactModifierMatch() const;
    QStringList modifierDisplayNames() const;
    QString displayName() const;
    QString selectionTitle() const;
    int specificityScore() const;
    // Being const, this leaves the binding it is called on unchanged; the returned value carries
    // the result.
    ShortcutBinding withAddedModifiers(ShortcutModifiers added) const;
    ShortcutBinding normalizedForStorageMigration() const;
    // Whether some combination of held keys fires both bindings with equal specificity.
    bool conflicts(const ShortcutBinding& other) const;

    // The stored JSON form. Decoding checks types and ranges and does not normalise.
    QJsonObject toJsonObject() const;
    QByteArray toJson() const;
    static Result<ShortcutBinding> fromJsonObject(const QJsonObject& object);
    static Result<ShortcutBinding> fromJson(const QByteArray& json);

    // The nine modifier keys; Caps Lock is not one of them.
    static const VirtualKeyCodeSet& modifierKeyCodes();
    static bool isModifierKeyCode(VirtualKeyCode code);
    static const QList<VirtualKeyCode>& modifierDisplayOrder();
    static const QList<ModifierDisplaySpec>& modifierDisplaySpecs();

    static std::optional<ShortcutModifiers> logicalModifier(VirtualKeyCode keyCode);
    static ShortcutModifiers modifiersForKeyCodes(const VirtualKeyCodeSet& keyCodes);
    static std::optional<QString> exactModifierDisplayLabel(VirtualKeyCode keyCode);
    static std::optional<VirtualKeyCodeSet> normalizedExactModifierKeyCodes(const std::optional<VirtualKeyCodeSet>& codes);
    static QList<VirtualKeyCode> orderedExactModifierKeyCodes(const VirtualKeyCodeSet& codes);
    static VirtualKeyCodeSet exactModifierKeyCodesPreservingSides(ShortcutModifiers modifiers);
    static QStringList modifierDisplayNames(ShortcutModifiers modifiers,
                                            const std::optional<VirtualKeyCodeSet>& exactModifierKeyCodes);
    static VirtualKeyCodeSet leftSideModifierKeyCodes(ShortcutModifiers modifiers);
    static VirtualKeyCode canonicalModifierKeyCode(VirtualKeyCode keyCode);
    static QString logicalModifierDisplayLabel(VirtualKeyCode keyCode);

    // Side matching.
    static std::optional<ShortcutModifiers> modifier(VirtualKeyCode keyCode);
    static VirtualKeyCodeSet matchingModifierKeyCodes(ShortcutModifiers modifiers);
    static bool exactModifierKeyCodesMatch(const VirtualKeyCodeSet& held,
                                           const std::optional<VirtualKeyCodeSet>& exactModifierKeyCodes,
                                           ShortcutModifiers permittedAdditionalExactMatchModifiers = {});

    // Key names and bindings recorded from key events.
    static QString displayLabel(VirtualKeyCode keyCode, const std::optional<CapturedKeyEvent>& event);
    static std::optional<ShortcutBinding> from(const CapturedKeyEvent& event,
                                               const VirtualKeyCodeSet& pressedModifierKeyCodes);
    // The last argument is off unless a caller asks for it; the capture row passes true.
    static std::optional<ShortcutBinding> fromModifierKeyCode(VirtualKeyCode keyCode,
                                                              const VirtualKeyCodeSet& pressedModifierKeyCodes,
                                                              bool allowBareModifier = false);

private:
    QString primaryDisplayName() const;
    bool isActive(const VirtualKeyCodeSet& heldModifierKeyCodes) const;
    bool primaryInputOverlaps(const ShortcutBinding& other) const;
};

// Has to agree with operator==: bindings that compare equal must give the same hash for the same
// seed, or lookups in QHash and QSet miss them.
size_t qHash(const ShortcutBinding& binding, size_t seed = 0);
