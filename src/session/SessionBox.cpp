/*
 * Runs a modal message box over a given widget and returns the standard button that ended it.
 */
#include "session/SessionBox.h"

#include <QGuiApplication>
#include <QWindow>

QMessageBox::StandardButton showSessionBox(QWidget *window, QMessageBox::Icon icon, const QString &title,
                                           const QString &text, QMessageBox::StandardButtons buttons,
                                           Qt::TextFormat format)
{
    // A widget has no window handle until its native window exists; a null widget, handle or
    // screen falls through to the primary screen.
    QScreen *screen = window && window->windowHandle() ? window->windowHandle()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QMessageBox box(window);
    if (screen)
        box.setScreen(screen);
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setTextFormat(format);
    box.setText(text);
    box.setStandardButtons(buttons);
    box.exec();
    return box.standardButton(box.clickedButton());
}
