/*
 * Covers voice macros from spoken text to payload and from list to JSON and back. Commands are
 * normalised once by precompute, and the spoken text goes through the same rules before the two
 * are compared as wholes. The coding tests then require a list to survive a round trip and a
 * damaged one to be refused entirely.
 */
#include "processing/VoiceMacro.h"

#include <gtest/gtest.h>

namespace {
// Each call makes a new random id, so two macros with the same texts still differ in identity.
VoiceMacro macro(const char* command, const char* payload = "payload")
{
    return VoiceMacro{QUuid::createUuid(), QString::fromUtf8(command), QString::fromUtf8(payload)};
}
} // namespace

TEST(VoiceMacroNormalize, LowerCasesDropsPunctuationAndTrims)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Punctuation is removed without a space in its place and inner spaces are not merged:
    // "«Привет», — мир…" loses its marks and keeps the two spaces around the dash. Symbols such as
    // $, + and № stay.
    for (const Case& c : {Case{"  SEND MY ADDRESS!  ", "send my address"}, Case{"e-mail sign-off", "email signoff"},
                          Case{"«Привет», — мир…", "привет  мир"}, Case{"price: $5 + №3", "price $5 + №3"},
                          Case{"a  b", "a  b"}, Case{"\tline\nbreak\n", "line\nbreak"}, Case{"smile 😀!", "smile 😀"},
                          // U+10100 (outside the BMP) is punctuation too.
                          Case{"a\U00010100b", "ab"}, Case{"?!...", ""}}) {
        EXPECT_EQ(VoiceMacros::normalize(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(VoiceMacroMatching, WholeTextMatchesOnlyAfterNormalisation)
{
    const QList<PrecomputedMacro> macros = VoiceMacros::precompute({macro("Send my address", "Street 1\n")});
    struct Case {
        const char* text;
        bool matches;
    };
    // The doubled space survives normalisation, so that text differs from the command; extra words
    // fail because the whole text must match.
    for (const Case& c : {Case{"send my address.", true}, Case{"  SEND MY ADDRESS!  ", true},
                          Case{"send  my address", false}, Case{"please send my address", false}}) {
        const auto found = VoiceMacros::findMatchingMacro(macros, QString::fromUtf8(c.text));
        EXPECT_EQ(found.has_value(), c.matches) << c.text;
        if (found) {
            EXPECT_EQ(found->payload, "Street 1\n"); // delivered exactly as stored
        }
    }
    EXPECT_TRUE(VoiceMacros::findMatchingMacro(VoiceMacros::precompute({macro("e-mail sign-off")}), "Email signoff"));
}

TEST(VoiceMacroMatching, EmptyNormalisedTextMatchesNothingAndTheFirstOfTwinsWins)
{
    const VoiceMacro first = macro("thanks", "first");
    // The empty command and the spoken "?!" both normalise to nothing and would match each other
    // without a rule against it. "Thanks!" becomes "thanks", a twin of the entry before it.
    const QList<PrecomputedMacro> macros = VoiceMacros::precompute({macro(""), first, macro("Thanks!", "second")});
    EXPECT_FALSE(VoiceMacros::findMatchingMacro(macros, QStringLiteral("?!")).has_value());
    EXPECT_FALSE(VoiceMacros::findMatchingMacro(macros, QString()).has_value());
    EXPECT_EQ(VoiceMacros::findMatchingMacro(macros, QStringLiteral("THANKS")), first);
}

TEST(VoiceMacroMatching, CanonicallyEquivalentSpellingsMatch)
{
    // The command has é as one code point, the spoken text as e plus a combining accent, so the
    // two must be brought to one form.
    const QList<PrecomputedMacro> macros = VoiceMacros::precompute({macro("caf\u00e9")});
    EXPECT_TRUE(VoiceMacros::findMatchingMacro(macros, QString::fromUtf8("Cafe\u0301!")).has_value());
}

TEST(VoiceMacroCoding, EncodesUpperCaseIdsAndRoundTrips)
{
    const QList<VoiceMacro> list{macro("a", "b"), macro("ç", "line\nbreak")};
    const QByteArray json = VoiceMacro::encodeList(list);
    // QUuid writes lower-case digits, so the upper case has to come from the encoder.
    EXPECT_TRUE(json.contains(list.at(0).id.toString(QUuid::WithoutBraces).toUpper().toLatin1()));
    EXPECT_EQ(VoiceMacro::decodeList(json), list);
}

TEST(VoiceMacroCoding, AnyBadElementMakesTheWholeListUnreadable)
{
    const char* id = "\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\"";
    struct Case {
        const char* name;
        QByteArray json;
        bool readable;
    };
    // Letter case in the id and unknown keys are tolerated. A missing field, a wrong type or an id
    // in another shape makes the result empty, not a shorter list.
    const Case cases[] = {
        {"complete", QByteArray("[{") + id + ",\"command\":\"c\",\"payload\":\"p\"}]", true},
        {"lower-case id", R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","command":"c","payload":"p"}])", true},
        {"unknown key ignored", QByteArray("[{") + id + ",\"command\":\"c\",\"payload\":\"p\",\"x\":1}]", true},
        {"missing payload", QByteArray("[{") + id + ",\"command\":\"c\"}]", false},
        {"number command", QByteArray("[{") + id + ",\"command\":1,\"payload\":\"p\"}]", false},
        {"braced id", R"([{"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}","command":"c","payload":"p"}])", false},
        {"short id", R"([{"id":"6F9619FF-8B86","command":"c","payload":"p"}])", false},
        {"not an array", R"({"id":"x"})", false},
        {"malformed", "[{", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoiceMacro::decodeList(c.json).has_value(), c.readable) << c.name;
}
