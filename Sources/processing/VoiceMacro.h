#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// A spoken command and the prepared text that replaces the whole transcript when the
// command matches.
struct VoiceMacro {
    QUuid id = QUuid::createUuid();
    QString command;
    QString payload;

    bool operator==(const VoiceMacro&) const = default;

    // The stored list: a JSON array of {"id", "command", "payload"} objects, the id in
    // upper-case canonical form. Decoding needs all three keys as strings and a
    // well-formed id in every element; anything else makes the whole list unreadable.
    static QByteArray encodeList(const QList<VoiceMacro>& macros);
    static std::optional<QList<VoiceMacro>> decodeList(const QByteArray& json);
};

// A macro with its command already normalised, so matching a dictation costs one
// normalisation of the transcript only.
struct PrecomputedMacro {
    VoiceMacro original;
    QString normalizedCommand;

    bool operator==(const PrecomputedMacro&) const = default;
};

namespace VoiceMacros {

// Lower-cased (locale-independent), every Unicode punctuation character removed, then
// white space and line breaks trimmed at both ends. Inner spaces stay as they are.
QString normalize(const QString& text);

QList<PrecomputedMacro> precompute(const QList<VoiceMacro>& macros);

// The first macro whose normalised command equals the normalised text (canonically
// equivalent strings are equal); none for a text that normalises to nothing.
std::optional<VoiceMacro> findMatchingMacro(const QList<PrecomputedMacro>& macros, const QString& text);

} // namespace VoiceMacros
