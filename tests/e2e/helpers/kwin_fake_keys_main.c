// The user's hands in a KWin Wayland session: presses and releases keys through KDE's fake
// input, which KWin handles as a keyboard of the seat (its global shortcuts included).
// Reads "press CODE" and "release CODE" lines (evdev key codes) from standard input and
// answers "done" once the compositor has taken each; "ready" once it may type.
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <stdio.h>
#include <string.h>

static struct org_kde_kwin_fake_input* fake_input;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

int main(void)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kwin_fake_keys: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    if (wl_display_roundtrip(display) < 0 || !fake_input) {
        fprintf(stderr, "kwin_fake_keys: the compositor offers no fake input with keys\n");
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
