/*
 * Holds the fixed data of the writing styles and looks it up by enum value. The short texts
 * (stored name, title, subtitle, sample) sit in one table, which also drives parsing and listing.
 * The long instructions are separate raw string literals chosen by a switch in promptModifier. A
 * new style thus needs an enumerator, a table row in the same position and a case in that switch.
 */
#include "processing/StylePreset.h"

namespace StylePresets {

namespace {

// The pointers refer to string literals, which live as long as the program, so rows can be copied
// or referenced without any ownership concern.
struct PresetInfo {
    StylePreset preset;
    const char* raw;
    const char* display;
    const char* subtitle;
    const char* sample;
};

// Row order must match the enumerator order, because info() uses the enum value as the index. The
// raw column is what fromRawValue compares against, so changing it makes previously saved names
// unrecognised. The three samples word the same message in each style, so they show only the
// difference in capitals and punctuation.
const PresetInfo kPresets[] = {
    {StylePreset::formal, "formal", "Формальный", "Заглавные + знаки препинания",
     "Привет! Свободен завтра на обед? Давай в 12, если так удобно."},
    {StylePreset::casual, "casual", "Расслабленный", "Заглавные + меньше знаков",
     "Привет, свободен завтра на обед, давай в 12 если ок"},
    {StylePreset::veryCasual, "very_casual", "Совсем-совсем", "Без заглавных, минимум знаков",
     "привет свободен завтра на обед давай в 12 если ок"},
};

// There is no bounds check, so the argument has to be one of the declared enumerators. For
// example, casual has the value 1 and selects the second row.
const PresetInfo& info(StylePreset preset)
{
    return kPresets[static_cast<int>(preset)];
}

// The paragraph rules quote a blank line literally: two real line breaks between the
// quote marks.
const char kFormal[] = R"zk(Style: formal.

Capitalization:
- Capitalize the first letter of every sentence and every proper noun (names, brands, products, places).
- Capitalize the first word after a colon when the colon introduces a complete sentence.

Punctuation (apply rigorously, this is the formal style):
- End every sentence with a terminal mark (period, question mark, or exclamation point). Never leave a sentence unfinished.
- Put commas between independent clauses joined by «и», «но», «однако», «зато», «или», «либо», «а».
- Put commas around participial and adverbial-participial clauses (причастные и деепричастные обороты).
- Use an em-dash (—) with one space on each side for sharp asides, definitions, and contrasts. Never use a hyphen (-) as a dash.
- Use semicolons (;) between closely related independent clauses inside one paragraph, and use colons (:) before explanations or enumerations.
- Quotation marks: «…» for outer quotes, „…" for nested quotes.
- Numbers: spell out small numbers (one through ten) inline; keep numerals for everything larger and for dates, prices, percentages, and units.

Paragraphs — IMPORTANT:
- Break into paragraphs when the speaker clearly changes topic, finishes a thought, or moves from setup to a new idea.
- A paragraph is typically 2–5 sentences developing one idea.
- Insert a blank line between paragraphs (a literal newline-newline — "

").
- Do NOT split into paragraphs when the whole dictation is a single short message or a single thought.
- Explicit enumeration markers — «во-первых», «во-вторых», «в-третьих», «в-четвёртых», «в-пятых», "firstly", "secondly", "thirdly" — START A NEW PARAGRAPH each time, preceded by a blank line.
- Keep them as plain paragraphs that start with the enumerator word; do NOT turn them into a bulleted or numbered list.
- Example:
  Input audio: «Вот основная мысль. Во-первых, проверить тесты. Во-вторых, починить логи. В-третьих, обновить документацию.»
  Output:
  Вот основная мысль.

  Во-первых, проверить тесты.

  Во-вторых, починить логи.

  В-третьих, обновить документацию.

Tone:
- Polite, complete sentences. Avoid filler. Expand contractions where appropriate.)zk";

// The zk delimiter is needed because the text itself contains a quote mark followed by a closing
// parenthesis, which would end a plain raw string early. Line breaks and indentation inside the
// literal become part of the instruction.
const char kCasual[] = R"zk(Style: casual.

Capitalization:
- Capitalize the first letter of every sentence and every proper noun (names, brands).
- Otherwise no extra capitalization.

Punctuation:
- End sentences with a period or question mark when it actually clarifies meaning. Short stand-alone phrases can omit a terminal period.
- Use commas where they prevent ambiguity. Skip comma-clutter that doesn't change meaning.
- Use an em-dash (—) with spaces around it for natural asides — like this one. Avoid hyphens (-) as dashes.
- Use semicolons sparingly — prefer two short sentences.
- Quotation marks: «…».
- Numbers: small ones can be either words or numerals — pick what reads naturally; keep numerals for dates and prices.

Paragraphs:
- Break into paragraphs only when the speaker clearly switches topic or finishes a thought.
- Most casual messages are 1–2 paragraphs; many fit a single paragraph. Don't force a break that wasn't in the speaker's flow.
- Insert a blank line between paragraphs ("

").
- Explicit enumeration markers — «во-первых», «во-вторых», «в-третьих», "firstly", "secondly", "thirdly" — START A NEW PARAGRAPH each time, preceded by a blank line. Keep them as plain paragraphs that begin with the enumerator word; do NOT convert them into a bulleted or numbered list.

Tone:
- Short, conversational, like a quick message to a friend.)zk";

// The enumeration rule is repeated here although this style otherwise avoids paragraphs, because
// only one style's text is returned at a time and none inherits from another.
const char kVeryCasual[] = R"zk(Style: very casual (texting / quick chat).

Capitalization:
- Lowercase everything except acronyms (URL, USA, NASA), product names that lose meaning lowercased (iPhone, GitHub), and at-mentions of names that are unmistakably a person.

Punctuation:
- Use minimal punctuation. Skip terminal periods unless the meaning would collapse without them.
- Drop comma-clutter aggressively. Keep only commas that prevent real ambiguity.
- Em-dashes and semicolons: avoid. If you need a break, start a new short sentence.
- Quotation marks: «…», but only when actually quoting.
- Numbers: numerals everywhere.

Paragraphs:
- Almost never break into paragraphs — texting style is short bursts.
- The only exception: if the speaker dictates a clearly long monologue (more than 6–8 sentences) split into 2 paragraphs at the natural topic shift.
- Explicit enumeration markers («во-первых», «во-вторых», «в-третьих», "firstly", "secondly", "thirdly") still trigger a new paragraph each, preceded by a blank line — even in texting style. Keep them as plain paragraphs starting with the enumerator word, not a list.

Tone:
- Quick, friendly, like a chat message. No filler, no formal openers.)zk";

} // namespace

// Latin-1 is enough since the stored names are plain ASCII, unlike the Cyrillic interface texts
// below.
QString rawValue(StylePreset preset)
{
    return QString::fromLatin1(info(preset).raw);
}

std::optional<StylePreset> fromRawValue(const QString& raw)
{
    // The comparison is case-sensitive and does no trimming, so "Formal" or "formal " falls
    // through to the empty result and the caller has to choose a default.
    for (const PresetInfo& p : kPresets)
        if (raw == QLatin1String(p.raw))
            return p.preset;
    return std::nullopt;
}

// The table's text is Cyrillic in UTF-8, so this and the next two functions must decode it as
// such; Latin-1 would turn each letter into two wrong characters.
QString display(StylePreset preset)
{
    return QString::fromUtf8(info(preset).display);
}
QString subtitle(StylePreset preset)
{
    return QString::fromUtf8(info(preset).subtitle);
}
QString sample(StylePreset preset)
{
    return QString::fromUtf8(info(preset).sample);
}

// Trimming affects only the outer edges, so the blank lines inside the instructions, which the
// paragraph rules rely on, survive.
QString promptModifier(StylePreset preset)
{
    // Without a default case, compilers that check enum switches can point out an enumerator that
    // has no instruction yet.
    switch (preset) {
    case StylePreset::formal:
        return QString::fromUtf8(kFormal).trimmed();
    case StylePreset::casual:
        return QString::fromUtf8(kCasual).trimmed();
    case StylePreset::veryCasual:
        return QString::fromUtf8(kVeryCasual).trimmed();
    }
    // Reached only for a value outside the declared enumerators; the result is then an empty
    // string.
    return {};
}

// The order is that of the table, formal first and very casual last.
QList<StylePreset> allCases()
{
    QList<StylePreset> out;
    for (const PresetInfo& p : kPresets)
        out.append(p.preset);
    return out;
}

} // namespace StylePresets
