/*
 * Packs a set of logical modifiers into one 64-bit integer, so that each set operation is a
 * bitwise operation on whole values. Bits that name no member take part as well: two sets with the
 * same members but different unknown bits are unequal.
 */
#pragma once

#include <QHashFunctions>
#include <QStringList>
#include <QtGlobal>

#include <initializer_list>

// A set of logical modifiers. The raw value is what stored bindings carry, so bits that
// name no member are kept as they are.
class ShortcutModifiers {
public:
    // One distinct power of two per member, so members combine without overlap: control with shift
    // is 2 | 8 = 10. Stored bindings hold these numbers, so changing one alters what they mean.
    static constexpr qint64 commandBit = 1;
    static constexpr qint64 controlBit = 2;
    static constexpr qint64 optionBit = 4;
    static constexpr qint64 shiftBit = 8;
    static constexpr qint64 functionBit = 16;

    constexpr ShortcutModifiers() = default;
    constexpr explicit ShortcutModifiers(qint64 rawValue) : m_rawValue(rawValue) {}
    constexpr ShortcutModifiers(std::initializer_list<ShortcutModifiers> members)
    {
        for (ShortcutModifiers m : members)
            m_rawValue |= m.m_rawValue;
    }

    static constexpr ShortcutModifiers command() { return ShortcutModifiers(commandBit); }
    static constexpr ShortcutModifiers control() { return ShortcutModifiers(controlBit); }
    static constexpr ShortcutModifiers option() { return ShortcutModifiers(optionBit); }
    static constexpr ShortcutModifiers shift() { return ShortcutModifiers(shiftBit); }
    static constexpr ShortcutModifiers function() { return ShortcutModifiers(functionBit); }

    constexpr qint64 rawValue() const { return m_rawValue; }
    constexpr bool isEmpty() const { return m_rawValue == 0; }
    // Requires each bit of `other`, not just a shared one: 10 contains 2 but not 3. An empty
    // `other` is contained in every set, so a binding without modifiers passes this test.
    constexpr bool contains(ShortcutModifiers other) const { return (m_rawValue & other.m_rawValue) == other.m_rawValue; }
    constexpr bool isSuperset(ShortcutModifiers other) const { return contains(other); }
    // True as well when either set is empty.
    constexpr bool isDisjoint(ShortcutModifiers other) const { return (m_rawValue & other.m_rawValue) == 0; }
    constexpr ShortcutModifiers united(ShortcutModifiers other) const
    {
        return ShortcutModifiers(m_rawValue | other.m_rawValue);
    }
    constexpr ShortcutModifiers intersected(ShortcutModifiers other) const
    {
        return ShortcutModifiers(m_rawValue & other.m_rawValue);
    }
    constexpr ShortcutModifiers subtracted(ShortcutModifiers other) const
    {
        return ShortcutModifiers(m_rawValue & ~other.m_rawValue);
    }
    constexpr ShortcutModifiers operator|(ShortcutModifiers other) const { return united(other); }
    constexpr ShortcutModifiers operator&(ShortcutModifiers other) const { return intersected(other); }
    ShortcutModifiers& operator|=(ShortcutModifiers other)
    {
        m_rawValue |= other.m_rawValue;
        return *this;
    }
    constexpr bool operator==(const ShortcutModifiers&) const = default;

    // Names of the members present, in the order command, control, option, shift, function.
    QStringList orderedDisplayNames() const;

private:
    qint64 m_rawValue = 0;
};

// Hashes the same raw value that equality compares, so equal sets hash alike for one seed.
inline size_t qHash(ShortcutModifiers modifiers, size_t seed = 0)
{
    return ::qHash(modifiers.rawValue(), seed);
}
