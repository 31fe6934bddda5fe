#include "session/SessionBox.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QWindow>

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
    box.exec();
    return box.standardButton(box.clickedButton());
}
