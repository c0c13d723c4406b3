/*
 * Turns the raw bytes of a GetProperty reply into a Property, then into the value a caller
 * expects. decodeReply() comes first and does the bounds checking against the received buffer; the
 * other functions take its result and check only the item format and the data they need. All of
 * them keep no state and report unusable input as an empty optional.
 */
#include "platform/x11/X11PropertyDecoding.h"

#include <cstring>

namespace X11PropertyDecoding {

namespace {

// The GetProperty reply's head on the wire (X11 protocol, GetProperty).
constexpr std::size_t headBytes = 32;

// Copied with memcpy because the bytes need not be aligned for a uint32_t. The caller must make
// sure that four bytes exist at the offset.
uint32_t word(const unsigned char* bytes, std::size_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

} // namespace

std::optional<Property> decodeReply(const void* reply, std::size_t size)
{
    if (!reply || size < headBytes)
        return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(reply);
    Property p;
    p.format = bytes[1];
    // Widened before multiplying: a length of 0x40000000 units times 4 would wrap to 0 in 32 bits.
    const uint64_t replyLength = uint64_t(word(bytes, 4)) * 4; // extra bytes after the head, in 4-byte units
    p.type = word(bytes, 8);
    p.bytesAfter = word(bytes, 12);
    const uint32_t itemCount = word(bytes, 16); // in items of `format` bits, not bytes
    if (p.type == 0)
        return p.format == 0 ? std::optional(p) : std::nullopt;
    if (p.format != 8 && p.format != 16 && p.format != 32)
        return std::nullopt;
    const uint64_t valueBytes = uint64_t(itemCount) * (p.format / 8);
    // Three 16-bit items make 6 bytes, which fit a reply padded to 8; only those 6 are copied. The
    // subtraction cannot wrap, as size was checked against the head above.
    if (valueBytes > replyLength || valueBytes > size - headBytes)
        return std::nullopt;
    p.data = QByteArray(reinterpret_cast<const char*>(bytes + headBytes), qsizetype(valueBytes));
    return p;
}

std::optional<QList<uint32_t>> items32(const Property& property)
{
    if (property.format != 32)
        return std::nullopt;
    QList<uint32_t> out;
    // Rounds down, so 10 bytes give two items and the last 2 bytes are ignored.
    const qsizetype count = property.data.size() / 4;
    out.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        out.append(word(reinterpret_cast<const unsigned char*>(property.data.constData()), std::size_t(i) * 4));
    return out;
}

std::optional<uint32_t> first32(const Property& property)
{
    if (property.format != 32 || property.data.size() < 4)
        return std::nullopt;
    return word(reinterpret_cast<const unsigned char*>(property.data.constData()), 0);
}

std::optional<WindowClass> windowClass(const Property& property)
{
    if (property.format != 8)
        return std::nullopt;
    // A value of "a", NUL, "b", NUL splits into "a", "b" and an empty part, which is ignored.
    const QList<QByteArray> parts = property.data.split('\0');
    WindowClass out;
    out.instance = QString::fromLocal8Bit(parts.value(0));
    out.name = parts.size() > 1 ? QString::fromLocal8Bit(parts.at(1)) : QString();
    if (out.name.isEmpty())
        out.name = out.instance;
    if (out.name.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QString> text(const Property& property, uint32_t utf8Atom)
{
    if (property.format != 8)
        return std::nullopt;
    // A zero atom means the caller has no UTF-8 type to compare with, so the text is read as
    // Latin-1.
    if (utf8Atom != 0 && property.type == utf8Atom)
        return QString::fromUtf8(property.data);
    return QString::fromLatin1(property.data);
}

} // namespace X11PropertyDecoding
