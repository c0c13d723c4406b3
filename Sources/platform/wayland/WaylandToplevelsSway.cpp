/*
 * Asks sway over its Unix socket for the layout tree and picks the focused window out of the JSON.
 * Each call of focusedWindow opens its own connection, sends one request, reads a header and then
 * the payload, and hands the bytes to focusedInTree, which needs no socket. One deadline, fixed
 * before connecting, bounds all the waits together, and a failure at any step gives none.
 */
#include "platform/wayland/WaylandToplevelsSway.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char magic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr quint32 getTree = 4;
// A tree of many windows is a few hundred kilobytes; more is not sway's answer.
constexpr quint32 maxAnswer = 16u << 20;

// Owns the descriptor, so every early return in focusedWindow closes it. Copying is barred because
// two owners would close the same number twice.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// True only when a requested event is ready; an error or hang-up alone gives false. A signal or an
// elapsed poll goes round again with the remaining time worked out afresh, so interruptions cannot
// stretch the deadline.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // The cast rounds towards zero: with 0.9 ms left this is 0 and the wait is over.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        // The cap keeps the value within poll's int; 90 s left is waited as 60 s and then 30 s.
        const int n = ::poll(&p, 1, int(std::min<long long>(left, 60'000)));
        if (n > 0)
            return (p.revents & events) != 0;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

bool writeAll(int fd, const char* data, size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE, which by default
        // ends the process. A send may take only part: 10 of 14 bytes leaves 4 for the next round.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool readAll(int fd, char* data, size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        if (!waitFor(fd, POLLIN, deadline))
            return false;
        const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // Zero means the peer closed before the full size came, so a truncated answer fails as a
        // whole.
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Depth-first search that returns the first match, trying a node itself before its children and
// tiled children before floating ones.
std::optional<QJsonObject> focusedNode(const QJsonObject& node, int depth)
{
    // A tree deeper than any layout nests is not walked further.
    if (depth > 64)
        return std::nullopt;
    // A workspace can hold the focus too, so the flag is not enough: the node must also carry a
    // window's fields. A key that is present with a null value still counts.
    if (node.value(QLatin1String("focused")).toBool() &&
        (node.contains(QLatin1String("app_id")) || node.contains(QLatin1String("window_properties")) ||
         node.value(QLatin1String("pid")).toInteger() > 0))
        return node;
    for (const char* key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(key)).toArray()) {
            if (std::optional<QJsonObject> found = focusedNode(child.toObject(), depth + 1))
                return found;
        }
    }
    return std::nullopt;
}

// Missing or non-numeric members become 0, so an absent rectangle comes out empty, which
// focusedInTree relies on.
QRect rect(const QJsonValue& value)
{
    const QJsonObject r = value.toObject();
    return QRect(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
                 r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt());
}

} // namespace

namespace SwayIpc {

std::optional<SwayFocusedWindow> focusedInTree(const QByteArray& treeJson)
{
    const QJsonDocument doc = QJsonDocument::fromJson(treeJson);
    if (!doc.isObject())
        return std::nullopt;
    const std::optional<QJsonObject> node = focusedNode(doc.object(), 0);
    if (!node)
        return std::nullopt;
    SwayFocusedWindow out;
    out.appId = node->value(QLatin1String("app_id")).toString();
    out.title = node->value(QLatin1String("name")).toString();
    out.processIdentifier = node->value(QLatin1String("pid")).toInteger();
    out.x11Client = node->value(QLatin1String("shell")).toString() == QLatin1String("xwayland");
    out.x11Window = quint32(node->value(QLatin1String("window")).toInteger());
    // The container's rectangle holds the border and title bar; the window's own
    // rectangle lies within it.
    const QRect outer = rect(node->value(QLatin1String("rect")));
    const QRect inner = rect(node->value(QLatin1String("window_rect")));
    // The inner rectangle is relative to the container: rect at (100, 50) and window_rect at (2,
    // 20) put the frame at (102, 70), with the inner size. Without a usable inner one the
    // container's stands in.
    out.frame = inner.isEmpty() ? outer : inner.translated(outer.topLeft());
    return out;
}

std::optional<SwayFocusedWindow> focusedWindow(const QByteArray& socketPath, std::chrono::milliseconds limit)
{
    const QByteArray path = socketPath.isEmpty() ? qgetenv("SWAYSOCK") : socketPath;
    sockaddr_un address{};
    // Strictly shorter than the field, so that a zero from the initialised address still ends the
    // path.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return std::nullopt;
    const Clock::time_point deadline = Clock::now() + limit;
    Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.fd() < 0)
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
        (errno != EINPROGRESS || !waitFor(s.fd(), POLLOUT, deadline)))
        return std::nullopt;

    char request[14];
    // The header is the payload length, then the message type, in the machine's own byte order.
    // The tree request has no payload, hence 0 and 14 bytes in all.
    const quint32 header[2] = {0, getTree};
    std::memcpy(request, magic, 6);
    std::memcpy(request + 6, header, 8);
    if (!writeAll(s.fd(), request, sizeof(request), deadline))
        return std::nullopt;
    char answer[14];
    if (!readAll(s.fd(), answer, sizeof(answer), deadline) || std::memcmp(answer, magic, 6) != 0)
        return std::nullopt;
    quint32 length = 0;
    quint32 type = 0;
    std::memcpy(&length, answer + 6, 4);
    std::memcpy(&type, answer + 10, 4);
    // Checked before the allocation below, so a wrong length cannot claim up to 4 GiB.
    if (type != getTree || length > maxAnswer)
        return std::nullopt;
    QByteArray tree(qsizetype(length), Qt::Uninitialized);
    if (!readAll(s.fd(), tree.data(), length, deadline))
        return std::nullopt;
    return focusedInTree(tree);
}

} // namespace SwayIpc
