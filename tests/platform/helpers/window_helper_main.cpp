// A separate X client for the window-context tests: one top-level window that sets its
// own EWMH properties, paints itself in one colour, can make itself the active window
// and can own PRIMARY (answering requests for it, or never answering), and can hold the
// whole server for a while (a grab), as a busy or stuck desktop does.
//
// zk_window_helper <x> <y> <w> <h> <rrggbb> <title> <instance> <class> [--activate]
//                  [--primary <text>] [--silent-primary] [--grab-server <ms>]
//                  [--clipboard silent|targets-only]
// --clipboard takes CLIPBOARD and never delivers it: "silent" answers nothing at all,
// "targets-only" lists six formats and delivers none of them.
// Prints "ready <window id>" once the window is on screen; exits when stdin closes.
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void setProperty(xcb_window_t w, xcb_atom_t name, xcb_atom_t type, int format, const void* data, uint32_t count)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, name, type, uint8_t(format), count, data);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 9) {
        fprintf(stderr,
                "usage: %s x y w h rrggbb title instance class [--activate] [--primary text] "
                "[--silent-primary]\n",
                argv[0]);
        return 2;
    }
    const int x = atoi(argv[1]), y = atoi(argv[2]), w = atoi(argv[3]), h = atoi(argv[4]);
    const uint32_t colour = uint32_t(strtoul(argv[5], nullptr, 16));
    const std::string title = argv[6];
    std::string wmClass = std::string(argv[7]) + '\0' + argv[8] + '\0';
    bool activate = false, silent = false;
    std::string primary;
    bool ownPrimary = false;
    int grabMs = 0;
    std::string clipboardMode;
    for (int i = 9; i < argc; ++i) {
        if (!strcmp(argv[i], "--activate"))
            activate = true;
        else if (!strcmp(argv[i], "--silent-primary"))
            silent = true;
        else if (!strcmp(argv[i], "--clipboard") && i + 1 < argc)
            clipboardMode = argv[++i];
        else if (!strcmp(argv[i], "--grab-server") && i + 1 < argc)
            grabMs = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--primary") && i + 1 < argc) {
            ownPrimary = true;
            primary = argv[++i];
        }
    }

    // The test display resets itself when its last client leaves and drops connections
    // that arrive meanwhile, as this one may between two tests: a few tries.
    int error = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        c = xcb_connect(nullptr, nullptr);
        error = xcb_connection_has_error(c);
        if (!error)
            break;
        xcb_disconnect(c);
        usleep(40 * 1000);
    }
    if (error) {
        fprintf(stderr, "no connection to the X server (xcb error %d)\n", error);
        return 3;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t win = xcb_generate_id(c);
    const uint32_t values[] = {colour, 1, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    setProperty(win, atom("_NET_WM_NAME"), utf8, 8, title.data(), uint32_t(title.size()));
    setProperty(win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.data(), uint32_t(title.size()));
    setProperty(win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.data(), uint32_t(wmClass.size()));
    const uint32_t pid = uint32_t(getpid());
    setProperty(win, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, &pid, 1);
    xcb_map_window(c, win);

    // Without a window manager the helpers keep the root's lists themselves.
    const xcb_atom_t stackingAtom = atom("_NET_CLIENT_LIST_STACKING");
    if (activate) {
        setProperty(screen->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, &win, 1);
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, win, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    xcb_change_property(c, XCB_PROP_MODE_APPEND, screen->root, stackingAtom, XCB_ATOM_WINDOW, 32, 1, &win);
    if (ownPrimary)
        xcb_set_selection_owner(c, win, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    const xcb_atom_t clipboardAtom = atom("CLIPBOARD");
    const xcb_atom_t targetsAtom = atom("TARGETS");
    std::vector<xcb_atom_t> listed;
    if (!clipboardMode.empty()) {
        for (const char* name :
             {"UTF8_STRING", "text/html", "image/png", "text/uri-list", "application/x-zk-a", "application/x-zk-b"})
            listed.push_back(atom(name));
        xcb_set_selection_owner(c, win, clipboardAtom, XCB_CURRENT_TIME);
    }
    xcb_flush(c);

    // Tells the requestor its conversion is done (or refused, with no property).
    const auto answer = [&](const xcb_selection_request_event_t* req, xcb_atom_t property) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = req->time;
        notify.requestor = req->requestor;
        notify.selection = req->selection;
        notify.target = req->target;
        notify.property = property;
        xcb_send_event(c, 0, req->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(c);
    };

    bool announced = false;
    using Clock = std::chrono::steady_clock;
    Clock::time_point ungrabAt{};
    bool grabbed = false;
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_EXPOSE && !announced) {
                // The background pixel paints the window; one round trip makes sure the
                // server has done so before the test looks.
                free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                if (grabMs > 0) {
                    // Held from before the test hears "ready" until the time is up.
                    xcb_grab_server(c);
                    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                    grabbed = true;
                    ungrabAt = Clock::now() + std::chrono::milliseconds(grabMs);
                }
                printf("ready %u\n", win);
                fflush(stdout);
                announced = true;
            } else if (type == XCB_SELECTION_REQUEST &&
                       reinterpret_cast<xcb_selection_request_event_t*>(e)->selection == clipboardAtom) {
                auto* req = reinterpret_cast<xcb_selection_request_event_t*>(e);
                if (clipboardMode == "targets-only" && req->target == targetsAtom) {
                    setProperty(req->requestor, req->property, XCB_ATOM_ATOM, 32, listed.data(),
                                uint32_t(listed.size()));
                    answer(req, req->property);
                }
            } else if (type == XCB_SELECTION_REQUEST && !silent) {
                auto* req = reinterpret_cast<xcb_selection_request_event_t*>(e);
                xcb_atom_t property = XCB_ATOM_NONE;
                if (req->target == utf8 || req->target == XCB_ATOM_STRING) {
                    setProperty(req->requestor, req->property, req->target, 8, primary.data(),
                                uint32_t(primary.size()));
                    property = req->property;
                }
                answer(req, property);
            }
            free(e);
        }
        if (const int error = xcb_connection_has_error(c)) {
            fprintf(stderr, "the X connection broke (xcb error %d)\n", error);
            return 4;
        }
        int timeout = -1;
        if (grabbed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ungrabAt - Clock::now()).count();
            if (left <= 0) {
                xcb_ungrab_server(c);
                xcb_flush(c);
                grabbed = false;
                continue;
            }
            timeout = int(left);
        }
        if (poll(fds, 2, timeout) < 0) {
            if (errno == EINTR)
                continue;
            perror("poll");
            return 5;
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[64];
            if (read(0, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    xcb_disconnect(c);
    return 0;
}
