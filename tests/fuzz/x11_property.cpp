// The X server's GetProperty replies as the window-context reader decodes them: the
// reply's head and value, then the value as window ids, a number, WM_CLASS and a text.
// Nothing may be read past the bytes given, whatever the head claims.
#include "FuzzSupport.h"

#include "platform/x11/X11PropertyDecoding.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly `size` bytes, so that the sanitiser sees any read past them.
    const std::vector<std::uint8_t> reply(data, data + size);
    const std::optional<X11PropertyDecoding::Property> p = X11PropertyDecoding::decodeReply(reply.data(), size);
    if (!p)
        return 0;
    FUZZ_CHECK(size >= 32);
    FUZZ_CHECK(std::size_t(p->data.size()) <= size - 32);
    if (p->type == 0) {
        FUZZ_CHECK(p->data.isEmpty());
        return 0;
    }
    std::uint32_t items = 0;
    std::memcpy(&items, reply.data() + 16, 4);
    FUZZ_CHECK(std::uint64_t(p->data.size()) == std::uint64_t(items) * (p->format / 8));
    FUZZ_CHECK(std::memcmp(p->data.constData(), reply.data() + 32, std::size_t(p->data.size())) == 0);

    const std::optional<QList<std::uint32_t>> ids = X11PropertyDecoding::items32(*p);
    FUZZ_CHECK(ids.has_value() == (p->format == 32));
    if (ids)
        FUZZ_CHECK(ids->size() == p->data.size() / 4);
    const std::optional<std::uint32_t> first = X11PropertyDecoding::first32(*p);
    FUZZ_CHECK(first.has_value() == (ids && !ids->isEmpty()));
    if (first)
        FUZZ_CHECK(*first == ids->first());
    if (const std::optional<X11PropertyDecoding::WindowClass> cls = X11PropertyDecoding::windowClass(*p))
        FUZZ_CHECK(!cls->name.isEmpty());
    const std::optional<QString> text = X11PropertyDecoding::text(*p, p->type);
    FUZZ_CHECK(text.has_value() == (p->format == 8));
    return 0;
}
