#include "session/SessionBox.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QWindow>

namespace {

// A message box takes its size as it is shown, after its native window was made at the default
// 100 x 30. A window manager that handles no resize of a window it has not mapped yet (cage under
// XWayland) then maps the box at that size: lay it out once unseen and make the native window
// again, at the box's real size.
void sizeBeforeFirstMap(QMessageBox &box)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    box.setAttribute(Qt::WA_DontShowOnScreen);
    box.show();
    box.hide();
    box.setAttribute(Qt::WA_DontShowOnScreen, false);
    if (QWindow *handle = box.windowHandle())
        handle->destroy();
}

} // namespace

void placeSessionDialog(QWidget *window, QWidget &dialog)
{
    QScreen *screen = window && window->windowHandle() ? window->windowHandle()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        dialog.setScreen(screen);
}

bool showSessionBoxWithAction(QWidget *window, QMessageBox::Icon icon, const QString &title,
                              const QString &text, const QString &actionText)
{
    QMessageBox box(window);
    placeSessionDialog(window, box);
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    QPushButton *action = box.addButton(actionText, QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    sizeBeforeFirstMap(box);
    box.exec();
    return box.clickedButton() == action;
}

QMessageBox::StandardButton showSessionBox(QWidget *window, QMessageBox::Icon icon, const QString &title,
                                           const QString &text, QMessageBox::StandardButtons buttons,
                                           Qt::TextFormat format)
{
    QMessageBox box(window);
    placeSessionDialog(window, box);
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setTextFormat(format);
    box.setText(text);
    box.setStandardButtons(buttons);
    sizeBeforeFirstMap(box);
    box.exec();
    return box.standardButton(box.clickedButton());
}
