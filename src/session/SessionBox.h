#pragma once

#include <QMessageBox>

// A modal box on the session window, placed on the screen that window is on. Qt 6.4 can crash
// working out a new box's screen by position once a monitor has come and gone
// (QGuiApplication::screenAt walks a stale sibling list); a box that is told its screen never asks.
QMessageBox::StandardButton showSessionBox(QWidget *window, QMessageBox::Icon icon, const QString &title,
                                           const QString &text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           Qt::TextFormat format = Qt::AutoText);
