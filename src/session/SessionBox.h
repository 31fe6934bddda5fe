#pragma once

#include <QMessageBox>

// A modal box on the session window, placed on the screen that window is on. Never open one from
// inside a screenAdded/screenRemoved handler: Qt 6.4's xcb platform sends those from the middle of
// its update of the screen list, and the box's event loop would handle the next change there,
// leaving a deleted screen in the list (every later QGuiApplication::screenAt then crashes, the
// first in the next box's constructor). Queue the work instead.
QMessageBox::StandardButton showSessionBox(QWidget *window, QMessageBox::Icon icon, const QString &title,
                                           const QString &text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           Qt::TextFormat format = Qt::AutoText);

// The same box with one more button, `actionText`, next to OK; true when that one was clicked.
bool showSessionBoxWithAction(QWidget *window, QMessageBox::Icon icon, const QString &title,
                              const QString &text, const QString &actionText);

// Puts another modal dialog of the session on the screen of the session window.
void placeSessionDialog(QWidget *window, QWidget &dialog);
