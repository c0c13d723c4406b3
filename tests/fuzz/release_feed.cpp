// The release feed from the unsigned feed address: decoded all or nothing, and the tags
// of what decodes ordered by semantic-versioning precedence. The ordering must be a
// strict weak order, or sorting the candidates is undefined; a tag that parses holds
// only the characters a version may have (it is shown to the user).
#include "FuzzSupport.h"

#include "updates/ReleaseFeed.h"

namespace {

bool plainVersionText(const QString& tag)
{
    const QString text = tag.trimmed();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool allowed = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                             c == u'-' || c == u'.' || c == u'+';
        if (!allowed)
            return false;
    }
    return true;
}

void checkOrder(const QList<SemanticVersion>& versions)
{
    for (const SemanticVersion& a : versions) {
        FUZZ_CHECK(!(a < a));
        FUZZ_CHECK(a == a);
        for (const SemanticVersion& b : versions) {
            FUZZ_CHECK(!(a < b && b < a));
            if (a == b)
                FUZZ_CHECK(!(a < b) && !(b < a));
            FUZZ_CHECK((a <= b) == !(b < a));
            for (const SemanticVersion& c : versions) {
                if (a < b && b < c)
                    FUZZ_CHECK(a < c);
                // Incomparability is transitive too ("01" and "1" are neither lower).
                const bool ab = !(a < b) && !(b < a);
                const bool bc = !(b < c) && !(c < b);
                if (ab && bc)
                    FUZZ_CHECK(!(a < c) && !(c < a));
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    QList<SemanticVersion> versions;
    const auto take = [&](const QString& tag) {
        const std::optional<SemanticVersion> version = SemanticVersion::parse(tag);
        if (!version)
            return;
        FUZZ_CHECK(plainVersionText(tag));
        // Parsing is a function of the text: the same tag gives the same version.
        FUZZ_CHECK(SemanticVersion::parse(tag) == version);
        // A few suffice for the order's laws; the triple walk grows with the cube.
        if (versions.size() < 8)
            versions.append(*version);
    };

    const ReleaseFeed::Result feed = ReleaseFeed::decode(input);
    FUZZ_CHECK(feed.releases.has_value() != !feed.errorDescription.isEmpty());
    if (feed.releases) {
        for (const GitHubRelease& release : *feed.releases) {
            take(release.tagName);
            for (const GitHubReleaseAsset& asset : release.assets)
                FUZZ_CHECK(!asset.name.isNull() && !asset.browserDownloadUrl.isNull());
        }
    }
    // The input's lines as tags too, so the ordering meets many versions at once.
    qsizetype start = 0;
    for (int lines = 0; lines < 32 && start <= input.size(); ++lines) {
        qsizetype end = input.indexOf('\n', start);
        if (end < 0)
            end = input.size();
        take(QString::fromUtf8(input.constData() + start, end - start));
        start = end + 1;
    }
    checkOrder(versions);
    return 0;
}
