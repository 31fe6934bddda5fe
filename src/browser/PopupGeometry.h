#pragma once

#include <QList>
#include <QMargins>
#include <QRect>

class QWidget;

// `geometry` moved, and shrunk where it is larger, so that it together with the window frame
// around it (`frame`) lies inside `area`. An invalid area leaves the geometry as it is.
QRect clampToArea(const QRect &geometry, const QRect &area, const QMargins &frame = QMargins());

// Which of `screens` a window with that geometry lands on: the one holding its centre, else the
// one it overlaps most, else the first (the primary screen). -1 for no screens.
int screenIndexFor(const QRect &geometry, const QList<QRect> &screens);

// Keeps a top-level window inside the available area of the screen it lands on.
void clampToItsScreen(QWidget *window);

// clampToItsScreen now, and once more when the window manager's frame around it is known.
void keepOnItsScreen(QWidget *window);
