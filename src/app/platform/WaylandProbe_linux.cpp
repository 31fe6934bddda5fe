/*
 * Connects to the compositor as a short-lived client, lets the registry listener mark the globals
 * it recognises, and disconnects; a build without the Wayland client library reports that nothing
 * answers.
 */
#include "app/platform/WaylandProbe.h"

#ifdef VELTRANA_HAVE_WAYLAND_CLIENT
#include <wayland-client.h>

#include <cstring>

namespace {

void announced(void *data, wl_registry *, uint32_t, const char *interface, uint32_t)
{
    auto *offer = static_cast<WaylandOffer *>(data);
    if (std::strcmp(interface, "xdg_wm_base") == 0)
        offer->shell = true;
    else if (std::strcmp(interface, "zwp_keyboard_shortcuts_inhibit_manager_v1") == 0)
        offer->shortcutsInhibit = true;
}

// Needed although empty: libwayland aborts when an event arrives for a null listener entry.
void withdrawn(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {announced, withdrawn};

} // namespace

WaylandOffer probeWaylandCompositor(const char *displayName)
{
    WaylandOffer offer;
    wl_display *display = wl_display_connect(displayName && *displayName ? displayName : nullptr);
    if (!display)
        return offer;
    wl_registry *registry = wl_display_get_registry(display);
    // The listener holds a pointer to this local, which is sound because events are dispatched
    // only inside the round trip below.
    wl_registry_add_listener(registry, &registryListener, &offer);
    // One round trip brings every global the compositor announces to a new client.
    offer.answers = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offer;
}

#else

WaylandOffer probeWaylandCompositor(const char *)
{
    return {};
}

#endif
