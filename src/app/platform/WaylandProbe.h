#pragma once

// What the Wayland compositor named by `displayName` (WAYLAND_DISPLAY, or "wayland-0" when empty)
// offers, asked once before the application object exists.
struct WaylandOffer
{
    bool answers = false;
    bool shell = false;
    bool shortcutsInhibit = false;
};

WaylandOffer probeWaylandCompositor(const char *displayName);
