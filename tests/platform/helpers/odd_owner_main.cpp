// A CLIPBOARD owner for the selection reader's tests that answers as owners in the wild
// do: with other types, formats and sizes than asked for, and in pieces (INCR). Like
// xclip it serves one transfer in pieces at a time; the others wait their turn.
//
// zk_odd_owner <mode> [piece delay ms] [size of what comes in pieces, kB]
//   odd            TARGETS lists TIMESTAMP, UTF8_STRING, text/html, application/x-zk-wide,
//                  image/png. TIMESTAMP comes as text, text/html as 32-bit atoms,
//                  application/x-zk-wide as 32-bit numbers, UTF8_STRING as "odd text" and
//                  image/png (200 kB) in pieces.
//   list-as-text   TARGETS comes as text; nothing else is answered.
//   incr-only      TARGETS lists image/png alone, sent in pieces, each after the delay.
//   text-and-incr  TARGETS lists UTF8_STRING ("kept text") and image/png, sent in pieces.
//   files          as a file manager copies two files: TARGETS lists TIMESTAMP, MULTIPLE,
//                  text/uri-list (ending in a NUL), x-special/gnome-copied-files,
//                  application/x-kde-cutselection and application/x-zk-empty (empty).
// What comes in pieces is 200 kB unless given, in pieces of 16 kB (128 kB for text-and-incr).
// Prints "incr started" when a transfer in pieces begins.
// Prints "ready" once it owns CLIPBOARD, "incr done" when a transfer in pieces has reached
// its end, "incr dropped" when its requestor went away in the middle; exits when stdin
// closes.
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

xcb_connection_t* c = nullptr;

xcb_atom_t atom(const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

void notify(const xcb_selection_request_event_t& req, xcb_atom_t property)
{
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = req.time;
    n.requestor = req.requestor;
    n.selection = req.selection;
    n.target = req.target;
    n.property = property;
    xcb_send_event(c, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
}

// The bytes handed out in pieces: no run a compressor would shorten.
std::vector<uint8_t> pieceData()
{
    std::vector<uint8_t> data(200 * 1024);
    uint32_t x = 12345;
    for (uint8_t& b : data) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s odd|list-as-text|incr-only|text-and-incr|files [piece delay ms] [kB]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const int pieceDelayMs = argc > 2 ? atoi(argv[2]) : 0;
    const size_t totalSize = argc > 3 ? size_t(atoll(argv[3])) * 1024 : 200 * 1024;
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 3;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t win = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), timestamp = atom("TIMESTAMP"),
                     utf8 = atom("UTF8_STRING"), html = atom("text/html"), wide = atom("application/x-zk-wide"),
                     png = atom("image/png"), incr = atom("INCR"), multiple = atom("MULTIPLE"),
                     uriList = atom("text/uri-list"), gnomeFiles = atom("x-special/gnome-copied-files"),
                     kdeCut = atom("application/x-kde-cutselection"), empty = atom("application/x-zk-empty");
    // As pcmanfm gives them: the URI list's lines end in CRLF but the last, which ends in a NUL.
    static const char uris[] = "file:///home/user/notes.txt\r\nfile:///home/user/two%20words.odt";
    static const char gnomeCopied[] = "copy\nfile:///home/user/notes.txt\nfile:///home/user/two%20words.odt";
    xcb_set_selection_owner(c, win, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    printf("ready\n");
    fflush(stdout);

    const std::vector<uint8_t> data = pieceData();
    const size_t pieceSize = mode == "text-and-incr" ? 128 * 1024 : 16 * 1024;
    std::vector<uint8_t> piece(pieceSize);
    // The transfer in pieces under way: its requestor, property and how far it got.
    struct Transfer {
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        size_t sent = 0;
        bool active = false;
    } transfer;
    std::deque<xcb_selection_request_event_t> waiting;
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextPieceAt{};
    bool pieceDue = false;

    const auto startTransfer = [&](const xcb_selection_request_event_t& req) {
        // Its destruction too: a requestor that goes away between two pieces sends no
        // more deletes, and nothing else would tell.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, req.requestor, XCB_CW_EVENT_MASK, &events);
        const uint32_t size = uint32_t(totalSize);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, req.property, incr, 32, 1, &size);
        notify(req, req.property);
        transfer = {req.requestor, req.property, 0, true};
        printf("incr started\n");
        fflush(stdout);
    };
    const auto sendPiece = [&] {
        const size_t n = std::min(pieceSize, totalSize - transfer.sent);
        // Past the first 200 kB the same bytes come round again.
        for (size_t i = 0; i < n; ++i)
            piece[i] = data[(transfer.sent + i) % data.size()];
        // Checked, so that a requestor gone in the middle ends the transfer.
        const xcb_void_cookie_t cookie =
            xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, png, 8,
                                        uint32_t(n), piece.data());
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            free(error);
            printf("incr dropped\n");
            fflush(stdout);
            transfer.active = false;
            return;
        }
        transfer.sent += n;
        if (n == 0) {
            printf("incr done\n");
            fflush(stdout);
            transfer.active = false;
        }
    };
    const auto answer = [&](const xcb_selection_request_event_t& req) {
        xcb_atom_t property = req.property;
        if (req.target == targets) {
            if (mode == "list-as-text") {
                const char text[] = "TARGETS UTF8_STRING";
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, utf8, 8, sizeof text - 1, text);
            } else if (mode == "incr-only") {
                const xcb_atom_t list[] = {targets, png};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32, 2, list);
            } else if (mode == "text-and-incr") {
                const xcb_atom_t list[] = {targets, utf8, png};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32, 3, list);
            } else if (mode == "files") {
                const xcb_atom_t list[] = {targets, timestamp, multiple, uriList, gnomeFiles, kdeCut, empty};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32, 7, list);
            } else {
                const xcb_atom_t list[] = {targets, timestamp, utf8, html, wide, png};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32, 6, list);
            }
        } else if (mode == "odd" && req.target == timestamp) {
            const char text[] = "not a time";
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_STRING, 8, sizeof text - 1,
                                text);
        } else if (mode == "odd" && req.target == utf8) {
            const char text[] = "odd text";
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, utf8, 8, sizeof text - 1, text);
        } else if (mode == "text-and-incr" && req.target == utf8) {
            const char text[] = "kept text";
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, utf8, 8, sizeof text - 1, text);
        } else if (mode == "files" && req.target == timestamp) {
            const uint32_t time = 4242;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_INTEGER, 32, 1, &time);
        } else if (mode == "files" && req.target == uriList) {
            // sizeof takes the NUL along.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, uriList, 8, sizeof uris, uris);
        } else if (mode == "files" && req.target == gnomeFiles) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, gnomeFiles, 8,
                                sizeof gnomeCopied - 1, gnomeCopied);
        } else if (mode == "files" && req.target == kdeCut) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, kdeCut, 8, 1, "0");
        } else if (mode == "files" && req.target == empty) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, empty, 8, 0, "");
        } else if (mode == "odd" && req.target == html) {
            const xcb_atom_t list[] = {html, html};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32, 2, list);
        } else if (mode == "odd" && req.target == wide) {
            const uint32_t numbers[] = {1, 2, 3};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_CARDINAL, 32, 3, numbers);
        } else if ((mode == "odd" || mode == "incr-only" || mode == "text-and-incr") && req.target == png) {
            if (transfer.active)
                waiting.push_back(req);
            else
                startTransfer(req);
            return;
        } else {
            property = XCB_ATOM_NONE;
        }
        notify(req, property);
    };

    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(e));
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                if (transfer.active && p->window == transfer.requestor && p->atom == transfer.property &&
                    p->state == XCB_PROPERTY_DELETE) {
                    pieceDue = true;
                    nextPieceAt = Clock::now() + std::chrono::milliseconds(pieceDelayMs);
                }
            } else if (type == XCB_DESTROY_NOTIFY && transfer.active &&
                       reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == transfer.requestor) {
                printf("incr dropped\n");
                fflush(stdout);
                transfer.active = false;
            } else if (type == 0 && transfer.active) {
                // An error about the requestor's window: it went away in the middle.
                const auto* error = reinterpret_cast<xcb_generic_error_t*>(e);
                if (error->error_code == XCB_WINDOW) {
                    printf("incr dropped\n");
                    fflush(stdout);
                    transfer.active = false;
                }
            }
            free(e);
        }
        // Each of these may read events into the connection's queue, which poll() below
        // would not see: the queue is looked at again first.
        if (pieceDue && transfer.active && Clock::now() >= nextPieceAt) {
            pieceDue = false;
            sendPiece();
            continue;
        }
        if (!transfer.active && !waiting.empty()) {
            const xcb_selection_request_event_t next = waiting.front();
            waiting.pop_front();
            startTransfer(next);
            continue;
        }
        xcb_flush(c);
        if (xcb_connection_has_error(c))
            return 4;
        int timeout = -1;
        if (pieceDue && transfer.active)
            timeout = int(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(nextPieceAt - Clock::now()).count()));
        if (poll(fds, 2, timeout) < 0)
            return 5;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[64];
            if (read(0, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    xcb_disconnect(c);
    return 0;
}
