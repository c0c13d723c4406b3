// A clipboard owner on the compositor's data-control protocol that behaves as the test
// asks, where wl-copy would only ever answer well. Usage:
//   zk_data_control_owner [--primary] TYPE=BEHAVIOUR...
// BEHAVIOUR: "text:<bytes>" answers with the bytes; "silent" takes the request and never
// writes nor closes; "endless" writes without end until the reader goes away.
// Prints "ready" once the compositor holds the selection. Stays, with what it was asked
// still unanswered, when another program takes the selection, as a hung owner would;
// ends when it is killed.
#include <wayland-client.h>
#include <wayland-wlr-data-control-unstable-v1-client-protocol.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Offered {
    std::string type;
    std::string behaviour;
};

std::vector<Offered> offered;
std::vector<int> held; // the silent answers' pipes, kept open
wl_seat* seat = nullptr;
zwlr_data_control_manager_v1* manager = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, "wl_seat") == 0 && !seat)
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, version < 2 ? version : 2));
}

void globalRemove(void*, wl_registry*, uint32_t) {}

void send(void*, zwlr_data_control_source_v1*, const char* type, int32_t fd)
{
    for (const Offered& o : offered) {
        if (o.type != type)
            continue;
        if (o.behaviour == "silent") {
            held.push_back(fd);
            return;
        }
        if (o.behaviour == "endless") {
            std::thread([fd] {
                static const std::vector<char> zeros(1 << 16, 0);
                while (::write(fd, zeros.data(), zeros.size()) > 0) {
                }
                ::close(fd);
            }).detach();
            return;
        }
        const std::string bytes = o.behaviour.substr(5);
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        break;
    }
    ::close(fd);
}

void cancelled(void*, zwlr_data_control_source_v1*) {}

} // namespace

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    bool primary = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--primary") {
            primary = true;
            continue;
        }
        const size_t equals = arg.find('=');
        if (equals == std::string::npos)
            return 2;
        offered.push_back({arg.substr(0, equals), arg.substr(equals + 1)});
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return 1;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener registryListener{&global, &globalRemove};
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!seat || !manager)
        return 1;
    zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager);
    static const zwlr_data_control_source_v1_listener sourceListener{&send, &cancelled};
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, nullptr);
    for (const Offered& o : offered)
        zwlr_data_control_source_v1_offer(source, o.type.c_str());
    if (primary)
        zwlr_data_control_device_v1_set_primary_selection(device, source);
    else
        zwlr_data_control_device_v1_set_selection(device, source);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
