/*
 * Turns the JSON list of releases into values, and tags into versions that can be put in order.
 * Decoding is all or nothing: the first failure thrown while reading ends it, and Result carries
 * its description instead of a list. Versions work in two steps: parse() refuses malformed text,
 * and operator< relies on that, taking an empty prerelease list to mean a normal release.
 */
#include "updates/ReleaseFeed.h"

#include "cloud/JsonReader.h"

#include <limits>

GitHubReleaseAsset GitHubReleaseAsset::decode(const JsonReader& reader)
{
    reader.requireObject();
    GitHubReleaseAsset asset;
    asset.name = reader.requiredString("name");
    asset.browserDownloadUrl = reader.requiredString("browser_download_url");
    asset.size = reader.requiredInteger("size");
    return asset;
}

GitHubRelease GitHubRelease::decode(const JsonReader& reader)
{
    reader.requireObject();
    GitHubRelease release;
    release.tagName = reader.requiredString("tag_name");
    release.name = reader.optionalString("name");
    release.body = reader.optionalString("body");
    release.htmlUrl = reader.requiredString("html_url");
    release.publishedAt = reader.requiredString("published_at");
    // Required, though it may be an empty list: the reader's list helper treats missing
    // and null alike, and both fail here.
    std::optional<QList<GitHubReleaseAsset>> assets = reader.optionalList<GitHubReleaseAsset>("assets");
    // The list is dereferenced below, so this relies on fail() leaving by an exception.
    if (!assets)
        JsonReader::fail(DecodingError::Kind::keyNotFound, reader.path() + QStringList{QStringLiteral("assets")},
                         QStringLiteral("a list"));
    release.assets = std::move(*assets);
    return release;
}

ReleaseFeed::Result ReleaseFeed::decode(const QByteArray& body)
{
    try {
        const nlohmann::json json = JsonReader::parse(body);
        if (!json.is_array())
            JsonReader::fail(DecodingError::Kind::typeMismatch, {}, QStringLiteral("a list of releases"));
        QList<GitHubRelease> releases;
        releases.reserve(qsizetype(json.size()));
        // Each reader starts with its index as the path, so an error in the first release is
        // located under "[0]".
        for (std::size_t i = 0; i < json.size(); ++i)
            releases.append(GitHubRelease::decode(JsonReader(json[i], {QStringLiteral("[%1]").arg(i)})));
        return {std::move(releases), {}};
    } catch (const JsonReader::Failure& failure) {
        return {std::nullopt, failure.error.errorDescription()};
    }
}

namespace {

// Digits only, within 64 bits.
std::optional<qint64> parseNumericPart(const QString& piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    // Checked by hand because toLongLong() would also accept a sign: "+1" is refused here. Digits
    // too large for 64 bits pass this loop and fail in the conversion.
    for (const QChar c : piece) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// A whole identifier as a signed decimal integer (an optional sign accepted).
std::optional<qint64> numericIdentifier(const QString& identifier)
{
    // The sign is removed only for the digit check; the conversion below reads the whole
    // identifier, so "-5" gives -5. A number outside the range gives nullopt, and operator< then
    // compares it as text.
    QString digits = identifier;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        digits = digits.mid(1);
    if (!parseNumericPart(digits))
        return std::nullopt;
    bool ok = false;
    const qint64 value = identifier.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(const QString& input)
{
    // Drops surrounding space and a single "v": " v1.2.3 " is read as 1.2.3, while "vv1.2.3" fails
    // later because "v1" is not a number.
    QString text = input.trimmed();
    if (text.startsWith(QLatin1Char('v')) || text.startsWith(QLatin1Char('V')))
        text.remove(0, 1);
    // Semantic versioning's own rule: identifiers are ASCII letters, digits and "-",
    // between the "." and "+" that separate them. A tag is shown to the user and comes
    // from an unsigned feed: anything else (markup, spaces, control characters) is refused.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
                             u == u'-' || u == u'.' || u == u'+';
        if (!allowed)
            return std::nullopt;
    }

    // Build metadata: the first run of characters without "+".
    QString core = text;
    // Skips leading plus signs, then keeps the text up to the next one: "1.2.3+build" becomes
    // "1.2.3". The metadata is not stored, so versions that differ only there are neither lower
    // nor higher than each other.
    const qsizetype start = [&] {
        qsizetype i = 0;
        while (i < text.size() && text.at(i) == QLatin1Char('+'))
            ++i;
        return i;
    }();
    if (start < text.size()) {
        const qsizetype end = text.indexOf(QLatin1Char('+'), start);
        core = text.mid(start, end < 0 ? -1 : end - start);
    }

    // The first dash divides the numbers from the prerelease; later ones belong to the prerelease,
    // so "1.2.3-rc-1" has the single identifier "rc-1".
    const qsizetype dash = core.indexOf(QLatin1Char('-'));
    const QString numeric = dash < 0 ? core : core.left(dash);
    const QStringList pieces = numeric.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;

    SemanticVersion version;
    // In the order of the pieces, so the loop can fill major, minor and patch by index.
    qint64* fields[] = {&version.m_major, &version.m_minor, &version.m_patch};
    for (int i = 0; i < 3; ++i) {
        const std::optional<qint64> value = parseNumericPart(pieces.at(i));
        if (!value)
            return std::nullopt;
        *fields[i] = *value;
    }
    // "1.2.3-" and "1.2.3-a..b" are refused. A dash therefore always yields at least one
    // identifier, and such a version cannot pass for a normal release.
    if (dash >= 0) {
        const QString prerelease = core.mid(dash + 1);
        if (prerelease.isEmpty())
            return std::nullopt;
        const QStringList identifiers = prerelease.split(QLatin1Char('.'), Qt::KeepEmptyParts);
        for (const QString& identifier : identifiers) {
            if (identifier.isEmpty())
                return std::nullopt;
        }
        version.m_prerelease = identifiers;
    }
    return version;
}

// Compares the three numbers first, then the prerelease identifiers from left to right; the first
// pair that differs decides.
bool SemanticVersion::operator<(const SemanticVersion& other) const
{
    if (m_major != other.m_major)
        return m_major < other.m_major;
    if (m_minor != other.m_minor)
        return m_minor < other.m_minor;
    if (m_patch != other.m_patch)
        return m_patch < other.m_patch;
    if (m_prerelease.isEmpty())
        return false; // a normal release is not lower than anything of the same numbers
    // A prerelease comes before its release: 1.2.0-rc.1 is lower than 1.2.0.
    if (other.m_prerelease.isEmpty())
        return true;
    const qsizetype shared = std::min(m_prerelease.size(), other.m_prerelease.size());
    for (qsizetype i = 0; i < shared; ++i) {
        const QString& a = m_prerelease.at(i);
        const QString& b = other.m_prerelease.at(i);
        if (a == b)
            continue;
        const std::optional<qint64> na = numericIdentifier(a);
        const std::optional<qint64> nb = numericIdentifier(b);
        // Compared by value, so rc.2 is lower than rc.11, which a text comparison would reverse.
        if (na && nb) {
            if (*na == *nb)
                continue; // "01" and "1": neither is lower
            return *na < *nb;
        }
        // A numeric identifier ranks below a textual one: alpha.1 is lower than alpha.beta.
        if (na)
            return true;
        if (nb)
            return false;
        // Compares by code point, so capitals come before small letters: "RC" is lower than
        // "beta".
        return a.toUcs4() < b.toUcs4();
    }
    // With all shared identifiers equal, the shorter list is lower: alpha comes before alpha.1.
    // Equal lengths give false, as a strict ordering needs.
    return m_prerelease.size() < other.m_prerelease.size();
}
