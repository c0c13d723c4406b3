#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

// Decoding of what the X server answers to GetProperty, apart from any connection: the
// reply's bytes as the server sent them (the 32-byte head, then the value) become a typed
// value, and the value becomes window ids, a number, a class or a text. Every length is
// checked against the bytes there are; a reply that claims more than it holds is refused.
namespace X11PropertyDecoding {

struct Property {
    uint32_t type = 0;  // the property's type atom; 0 (None): no such property
    uint8_t format = 0; // 8, 16 or 32 bits per item
    QByteArray data;    // the value, items in the server's (this host's) byte order
    uint32_t bytesAfter = 0;
};

// The property in a GetProperty reply of `size` bytes; none when the reply is cut short,
// names an impossible format or claims more items than it carries.
std::optional<Property> decodeReply(const void* reply, std::size_t size);

// A list of 32-bit items (a WINDOW or ATOM list): none unless the format is 32.
std::optional<QList<uint32_t>> items32(const Property& property);
// The first 32-bit item (a CARDINAL or WINDOW): none unless there is one.
std::optional<uint32_t> first32(const Property& property);

// WM_CLASS: instance and class, NUL-separated; the instance stands in for a missing
// class. None when both are empty or the format is not 8.
struct WindowClass {
    QString instance;
    QString name;
};
std::optional<WindowClass> windowClass(const Property& property);

// A text property: UTF-8 when its type is `utf8Atom`, else Latin-1. None unless the
// format is 8.
std::optional<QString> text(const Property& property, uint32_t utf8Atom);

} // namespace X11PropertyDecoding
