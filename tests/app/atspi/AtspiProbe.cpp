// A screen reader's view of a running Quelm, through the accessibility bus (AT-SPI), for the window
// test. It runs as its own process because a client must not block the application it asks.
//   quelm-atspi-probe wake                starts the accessibility bus, as a desktop session does
//   quelm-atspi-probe dump PID            the application's tree, one element a line
//   quelm-atspi-probe listen PID SECONDS  prints "ready", then every name, description, focus and
//                                         showing event and every child added or removed
// Lines: depth, role, name, description, SHOWING/VISIBLE/FOCUSED flags, x y w h (screen); events:
// "event", type, detail1, the source's name and description, and the name of a child added.
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string str(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

AtspiAccessible* findApplication(int pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int n = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < n; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && atspi_accessible_get_process_id(app, nullptr) == static_cast<guint>(pid)) return app;
        if (app) g_object_unref(app);
    }
    return nullptr;
}

void dump(AtspiAccessible* a, int depth) {
    const std::string role = str(atspi_accessible_get_role_name(a, nullptr));
    const std::string name = str(atspi_accessible_get_name(a, nullptr));
    const std::string description = str(atspi_accessible_get_description(a, nullptr));
    AtspiStateSet* states = atspi_accessible_get_state_set(a);
    std::string flags;
    if (atspi_state_set_contains(states, ATSPI_STATE_SHOWING)) flags += "S";
    if (atspi_state_set_contains(states, ATSPI_STATE_VISIBLE)) flags += "V";
    if (atspi_state_set_contains(states, ATSPI_STATE_FOCUSED)) flags += "F";
    g_object_unref(states);
    int x = 0, y = 0, w = 0, h = 0;
    if (AtspiComponent* c = atspi_accessible_get_component_iface(a)) {
        if (AtspiRect* r = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
            x = r->x, y = r->y, w = r->width, h = r->height;
            g_free(r);
        }
        g_object_unref(c);
    }
    std::printf("%d\t%s\t%s\t%s\t%s\t%d %d %d %d\n", depth, role.c_str(), name.c_str(), description.c_str(),
                flags.c_str(), x, y, w, h);
    const int n = atspi_accessible_get_child_count(a, nullptr);
    for (int i = 0; i < n; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, nullptr)) {
            dump(child, depth + 1);
            g_object_unref(child);
        }
    }
}

int gPid = 0;

void onEvent(AtspiEvent* event, void*) {
    if (!event->source) return;
    if (atspi_accessible_get_process_id(event->source, nullptr) != static_cast<guint>(gPid)) return;
    const std::string name = str(atspi_accessible_get_name(event->source, nullptr));
    const std::string description = str(atspi_accessible_get_description(event->source, nullptr));
    std::string child;
    if (G_VALUE_HOLDS(&event->any_data, ATSPI_TYPE_ACCESSIBLE)) {
        auto* a = static_cast<AtspiAccessible*>(g_value_get_object(&event->any_data));
        if (a && std::string(event->type).find(":add") != std::string::npos)
            child = str(atspi_accessible_get_name(a, nullptr));
    }
    std::printf("event\t%s\t%d\t%s\t%s\t%s\n", event->type, event->detail1, name.c_str(), description.c_str(),
                child.c_str());
    std::fflush(stdout);
}

gboolean quit(void*) {
    atspi_event_quit();
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: quelm-atspi-probe wake | dump PID | listen PID SECONDS\n", stderr);
        return 2;
    }
    const std::string mode = argv[1];
    gPid = argc >= 3 ? std::atoi(argv[2]) : 0;
    if (atspi_init() < 0) {
        std::fputs("no accessibility bus\n", stderr);
        return 1;
    }
    if (mode == "wake") {
        // Asking for the desktop starts the bus and its registry, which then outlive this process.
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const bool up = desktop != nullptr;
        if (desktop) g_object_unref(desktop);
        return up ? 0 : 1;
    }
    if (mode == "dump") {
        AtspiAccessible* app = findApplication(gPid);
        if (!app) {
            std::fputs("application not on the bus\n", stderr);
            return 1;
        }
        dump(app, 0);
        g_object_unref(app);
        return 0;
    }
    if (mode == "listen" && argc >= 4) {
        AtspiEventListener* listener = atspi_event_listener_new(onEvent, nullptr, nullptr);
        for (const char* type :
             {"object:property-change:accessible-name", "object:property-change:accessible-description",
              "object:state-changed:focused", "object:state-changed:showing", "object:children-changed"}) {
            atspi_event_listener_register(listener, type, nullptr);
        }
        std::puts("ready");
        std::fflush(stdout);
        g_timeout_add(static_cast<guint>(std::atof(argv[3]) * 1000), quit, nullptr);
        atspi_event_main();
        g_object_unref(listener);
        return 0;
    }
    std::fputs("unknown mode\n", stderr);
    return 2;
}
