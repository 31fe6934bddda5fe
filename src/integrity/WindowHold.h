#pragma once

#include <QString>

class QWidget;

// What keeps a full-screen top-level window in front of the candidate, shared by the session
// window and the supervisor's notice.
namespace windowhold {

// Back in front and un-minimised, full screen or as it was.
void takeScreenBack(QWidget *window, bool fullScreen);
// Another client destroyed the widget's native window: a new one in its place, shown again. The
// widget and everything in it (its children, their state) stay as they were.
void recreateNativeWindow(QWidget *window, bool fullScreen);

// How long after its first state change a window under XWayland is still being placed.
constexpr qint64 xwaylandPlacementMs = 3000;
// Whether a loss of full screen is the compositor placing a new window rather than a way out: under
// XWayland (the xcb platform in a Wayland session) a compositor such as cage maximises a new
// window on its way to full screen, which reaches the program as a state change out of it.
bool placementLoss(const QString &platform, bool waylandSession, qint64 msSinceFirstStateChange);

// How long a window made again after another client destroyed it may take to be full screen.
constexpr qint64 recreationPlacementMs = 10000;
// Whether a loss of full screen is the window manager mapping the window made again in place of a
// destroyed one (-1: none is on its way): it maps the new window before it grants full screen, and
// under load that reaches the program well after the new window was asked for.
bool recreationLoss(qint64 msSinceRecreation);

} // namespace windowhold
