// A desktop's clipboard manager in its simplest form, another X client: it owns
// CLIPBOARD_MANAGER and, when a quitting program asks it to (SAVE_TARGETS), copies every
// format of that program's CLIPBOARD, takes the selection over and serves the copy from
// then on. Prints "ready" once it is the manager and "saved <formats>" after each save;
// ends when its standard input closes.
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

// The one connection and the one window that all functions below share. The window owns the
// selections and is also the requestor when formats are fetched from another owner.
xcb_connection_t* c = nullptr;
xcb_window_t window = 0;

// Waits for the server's reply, and creates the atom if no client has used the name yet.
// XCB_ATOM_NONE stands for a failed request.
xcb_atom_t atom(const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// Filled in by main() before the first event is handled. SAVED names the property on our own
// window into which owners write converted data.
xcb_atom_t CLIPBOARD, CLIPBOARD_MANAGER, SAVE_TARGETS, TARGETS, MULTIPLE, TIMESTAMP, INCR, DELETE_, SAVED;

// One saved representation of the clipboard. The field format is the X unit size in bits (8, 16 or
// 32), while data is held as plain bytes whatever the unit.
struct Format {
    xcb_atom_t target;
    xcb_atom_t type;
    uint8_t format;
    std::vector<uint8_t> data;
};
std::vector<Format> saved;
bool ownsClipboard = false;
// Events that arrived while convert() was waiting for its answer, oldest first. The queue owns
// them until handle() frees them.
std::deque<xcb_generic_event_t*> deferred;

// The next event, waiting at most until `deadline`; null when none came.
xcb_generic_event_t* nextEvent(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Looks in xcb's own queue before sleeping: an event already read from the socket would
        // not make the descriptor readable again. The caller frees what is returned.
        if (xcb_generic_event_t* e = xcb_poll_for_event(c))
            return e;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return nullptr;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, int(left.count()));
    }
}

// Converts CLIPBOARD to `target` into our property and reads it; false when the owner
// refused, did not answer within a second, or answered with an incremental transfer.
bool convert(xcb_atom_t target, Format& out)
{
    xcb_convert_selection(c, window, CLIPBOARD, target, SAVED, XCB_CURRENT_TIME);
    // Requests are buffered on the client side, so without the flush the owner would not be asked
    // while we wait.
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        xcb_generic_event_t* e = nextEvent(deadline);
        if (!e)
            return false;
        // The top bit marks events sent by another client, as a selection owner's answer is, so it
        // is masked off before comparing. Other events are kept for later, because dropping a
        // selection request would leave its sender without an answer.
        if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
            deferred.push_back(e);
            continue;
        }
        const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(e);
        const bool refused = notify->property == XCB_ATOM_NONE;
        std::free(e);
        if (refused)
            return false;
        break;
    }
    // The length is counted in 4-byte units, so 1 << 24 allows up to 64 MB. The delete flag
    // removes the property once it is read to the end, which keeps one format's data from being
    // taken for the next one's.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 1, window, SAVED, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24), nullptr);
    if (!reply)
        return false;
    const bool usable = reply->type != INCR && reply->type != XCB_ATOM_NONE;
    if (usable) {
        const auto* bytes = static_cast<const uint8_t*>(xcb_get_property_value(reply));
        // The value length is in bytes here, whatever the unit size. The caller's object is
        // written only on success.
        out = {target, reply->type, reply->format,
               std::vector<uint8_t>(bytes, bytes + xcb_get_property_value_length(reply))};
    }
    std::free(reply);
    return usable;
}

// Asks the current owner for its list of formats, then fetches them one after another. A format
// that fails is left out and the others are kept; without a usable list the saved copy ends up
// empty. Each silent format can cost the full second of convert().
void save()
{
    saved.clear();
    Format targets;
    if (!convert(TARGETS, targets) || targets.format != 32)
        return;
    // Atoms in a 32-bit property take 4 bytes each, so 12 bytes of data give a list of 3.
    std::vector<xcb_atom_t> list(targets.data.size() / 4);
    std::memcpy(list.data(), targets.data.data(), list.size() * 4);
    for (const xcb_atom_t target : list) {
        // These targets describe or drive the selection protocol and hold no clipboard content.
        // Asking for DELETE could even make the owner drop its selection.
        if (target == TARGETS || target == MULTIPLE || target == TIMESTAMP || target == SAVE_TARGETS ||
            target == DELETE_)
            continue;
        Format format;
        if (convert(target, format))
            saved.push_back(std::move(format));
    }
}

// Tells the requestor that its conversion is finished, echoing its request so that it can match
// the two. The property has to be filled before this call, since the requestor reads it on
// receiving the event; XCB_ATOM_NONE means refusal.
void notify(const xcb_selection_request_event_t& request, xcb_atom_t property)
{
    xcb_selection_notify_event_t reply{};
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = request.time;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
    xcb_flush(c);
}

void handleRequest(const xcb_selection_request_event_t& request)
{
    // Older clients may name no property; the selection convention then uses the target atom as
    // the property name.
    const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
    if (request.selection == CLIPBOARD_MANAGER) {
        if (request.target == TARGETS) {
            const xcb_atom_t offered[] = {TARGETS, SAVE_TARGETS};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 2, offered);
            notify(request, property);
        } else if (request.target == SAVE_TARGETS) {
            // Has to come before the answer and before the change of owner below: the data still
            // lives in the quitting program, which may exit once answered, and after the change a
            // conversion would be addressed to this process.
            save();
            // The quitting owner waits for this answer; the copy is ours from now on.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 0, nullptr);
            notify(request, property);
            xcb_set_selection_owner(c, window, CLIPBOARD, XCB_CURRENT_TIME);
            ownsClipboard = true;
            std::string names;
            for (const Format& f : saved) {
                xcb_get_atom_name_reply_t* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, f.target), nullptr);
                if (name) {
                    names += ' ';
                    names.append(xcb_get_atom_name_name(name), size_t(xcb_get_atom_name_name_length(name)));
                }
                std::free(name);
            }
            std::printf("saved%s\n", names.c_str());
            std::fflush(stdout);
        } else {
            notify(request, XCB_ATOM_NONE);
        }
        return;
    }
    // Once another client has taken CLIPBOARD, late requests are refused even though the old copy
    // is still in memory.
    if (request.selection != CLIPBOARD || !ownsClipboard) {
        notify(request, XCB_ATOM_NONE);
        return;
    }
    if (request.target == TARGETS) {
        std::vector<xcb_atom_t> offered{TARGETS};
        for (const Format& f : saved)
            offered.push_back(f.target);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                            uint32_t(offered.size()), offered.data());
        notify(request, property);
        return;
    }
    for (const Format& f : saved) {
        if (f.target != request.target)
            continue;
        // The server counts units and not bytes: 12 bytes are 3 units at format 32 and 12 units at
        // format 8. A format of 0 would divide by zero, so it gives no units.
        const uint32_t units = f.format ? uint32_t(f.data.size() / (f.format / 8)) : 0;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, f.type, f.format, units,
                            f.data.data());
        notify(request, property);
        return;
    }
    notify(request, XCB_ATOM_NONE);
}

// Takes over the event and frees it, whatever its type. Types without a case, protocol errors
// among them, are dropped.
void handle(xcb_generic_event_t* e)
{
    switch (e->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST:
        handleRequest(*reinterpret_cast<xcb_selection_request_event_t*>(e));
        break;
    case XCB_SELECTION_CLEAR:
        if (reinterpret_cast<xcb_selection_clear_event_t*>(e)->selection == CLIPBOARD)
            ownsClipboard = false;
        break;
    default:
        break;
    }
    std::free(e);
}

} // namespace

int main()
{
    int screenNumber = 0;
    c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "clipboard manager: no X display\n");
        return 1;
    }
    // Roots are listed in screen order, so stepping screenNumber times reaches the display's
    // default screen.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    window = xcb_generate_id(c);
    // The window is never mapped; it exists to own selections and to receive properties, for which
    // an input-only one is enough.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    CLIPBOARD = atom("CLIPBOARD");
    CLIPBOARD_MANAGER = atom("CLIPBOARD_MANAGER");
    SAVE_TARGETS = atom("SAVE_TARGETS");
    TARGETS = atom("TARGETS");
    MULTIPLE = atom("MULTIPLE");
    TIMESTAMP = atom("TIMESTAMP");
    INCR = atom("INCR");
    DELETE_ = atom("DELETE");
    SAVED = atom("ZK_CLIPBOARD_MANAGER_SAVED");
    xcb_set_selection_owner(c, window, CLIPBOARD_MANAGER, XCB_CURRENT_TIME);
    // Setting an owner brings no reply, so the result is read back. The round trip also means the
    // server has processed the change before "ready" is printed.
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, CLIPBOARD_MANAGER), nullptr);
    const bool manager = owner && owner->owner == window;
    std::free(owner);
    if (!manager) {
        std::fprintf(stderr, "clipboard manager: CLIPBOARD_MANAGER is taken\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        while (!deferred.empty()) {
            xcb_generic_event_t* e = deferred.front();
            deferred.pop_front();
            handle(e);
        }
        // Waiting for replies inside handle() can move events from the socket into xcb's queue,
        // where poll() would not report them, so that queue is emptied before sleeping.
        while (xcb_generic_event_t* e = xcb_poll_for_event(c))
            handle(e);
        if (xcb_connection_has_error(c))
            return 1;
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        poll(fds, 2, -1);
        // A closed pipe may report only a hang-up, so any returned flag leads to the read. Bytes
        // that arrive are discarded; end of input or an error ends the process, and the selections
        // go with its connection.
        if (fds[1].revents) {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                return 0;
        }
    }
}
