#pragma once

class QWidget;

// What keeps a full-screen top-level window in front of the candidate, shared by the session
// window and the supervisor's notice.
namespace windowhold {

// Back in front and un-minimised, full screen or as it was.
void takeScreenBack(QWidget *window, bool fullScreen);
// Another client destroyed the widget's native window: a new one in its place, shown again. The
// widget and everything in it (its children, their state) stay as they were.
void recreateNativeWindow(QWidget *window, bool fullScreen);

} // namespace windowhold
