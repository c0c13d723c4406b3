// The user's hands in a KWin Wayland session: presses and releases keys through KDE's fake
// input, which KWin handles as a keyboard of the seat (its global shortcuts included).
// Reads "press CODE" and "release CODE" lines (evdev key codes) from standard input and
// answers "done" once the compositor has taken each; "ready" once it may type.
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

static struct org_kde_kwin_fake_input* fake_input;
static uint32_t offered_version;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0)
        return;
    offered_version = version;
    if (version >= 4)
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

// KWin lets a client use fake input by the program it runs (read from /proc/PID/exe),
// which it cannot read for another user's process: started as root, the helper first
// becomes the user the session runs as, the owner of its socket.
static int become_session_user(void)
{
    if (geteuid() != 0)
        return 0;
    const char* name = getenv("WAYLAND_DISPLAY");
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (!name)
        return 0;
    char path[4096];
    if (name[0] == '/')
        snprintf(path, sizeof path, "%s", name);
    else
        snprintf(path, sizeof path, "%s/%s", runtime ? runtime : "", name);
    struct stat socket_info;
    if (stat(path, &socket_info) != 0 || socket_info.st_uid == 0)
        return 0;
    if (setgroups(0, NULL) != 0 || setgid(socket_info.st_gid) != 0 || setuid(socket_info.st_uid) != 0) {
        perror("kwin_fake_keys: cannot become the session's user");
        return -1;
    }
    // A process that changed its user is not the new user's to inspect until told so.
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    return 0;
}

int main(void)
{
    if (become_session_user() != 0)
        return 1;
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kwin_fake_keys: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    if (wl_display_roundtrip(display) < 0 || !fake_input) {
        fprintf(stderr, "kwin_fake_keys: the compositor offers no fake input with keys (version %u offered)\n",
                offered_version);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake_input, "ZerbKorvel tests", "the keys of the end-to-end tests");
    if (wl_display_roundtrip(display) < 0)
        return 1;
    printf("ready\n");
    fflush(stdout);
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        char word[16];
        unsigned code;
        if (sscanf(line, "%15s %u", word, &code) != 2) {
            fprintf(stderr, "kwin_fake_keys: not a key line: %s", line);
            continue;
        }
        const int press = strcmp(word, "press") == 0;
        if (!press && strcmp(word, "release") != 0) {
            fprintf(stderr, "kwin_fake_keys: neither press nor release: %s", line);
            continue;
        }
        org_kde_kwin_fake_input_keyboard_key(fake_input, code, press ? 1 : 0);
        if (wl_display_roundtrip(display) < 0)
            return 1;
        printf("done\n");
        fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
