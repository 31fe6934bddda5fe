#include "session/SessionInputFilter.h"

#include "session/SessionShortcuts.h"
#include "session/SessionToolbar.h"
#include "session/SessionZoom.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace {

// Which window a pointer event was aimed at, told by the address alone: the application's filter
// also sees the engine's items while they are built or torn down, when nothing may be called on
// them. Only native windows are told apart; their widgets and items get the same events after them.
enum class PointerTarget
{
    Session,
    OtherWindow,
    Inside
};

PointerTarget pointerTarget(const QWidget *session, const QObject *watched)
{
    if (watched == session->windowHandle())
        return PointerTarget::Session;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const bool other = std::any_of(windows.cbegin(), windows.cend(),
                                   [watched](const QWindow *window) { return watched == window; });
    return other ? PointerTarget::OtherWindow : PointerTarget::Inside;
}

} // namespace

SessionInputFilter::SessionInputFilter(QWidget *sessionWindow, SessionToolbar &sessionToolbar,
                                       SessionZoom &sessionZoom, SessionShortcuts &sessionShortcuts,
                                       SecurityEventLog &log, std::function<bool()> ended)
    : QObject(nullptr), window(sessionWindow), toolbar(sessionToolbar), zoom(sessionZoom),
      shortcuts(sessionShortcuts), securityLog(log), sessionOver(std::move(ended))
{
}

void SessionInputFilter::sendWholeFrame()
{
    // A compositor redraws only what a client damaged. Headless cage can drop the damage of the
    // window's first frames and then draw only later, partial updates, leaving strips of the
    // output black while the window's own frame is whole; a whole frame after each placement,
    // focus change or box over the session, sent when the compositor asks for the next frame,
    // covers the output again.
    wholeFrameDue = true;
    if (QWindow *handle = window->windowHandle())
        handle->requestUpdate();
}

void SessionInputFilter::windowEventHandled(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange)
        sendWholeFrame();
    if (event->type() != QEvent::UpdateRequest || !wholeFrameDue)
        return;
    wholeFrameDue = false;
    window->update();
    for (QWidget *child : window->findChildren<QWidget *>())
        child->update();
}

bool SessionInputFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::Enter:
        if (!sessionOver()) {
            const PointerTarget target = pointerTarget(window, watched);
            const auto *pointer =
                target == PointerTarget::Inside ? nullptr : dynamic_cast<const QSinglePointEvent *>(event);
            toolbar.pointerMoved(pointer ? std::optional<QPoint>(pointer->globalPosition().toPoint())
                                         : std::nullopt,
                                 target != PointerTarget::OtherWindow);
        }
        return QObject::eventFilter(watched, event);
    case QEvent::Leave:
        if (watched == window->windowHandle())
            toolbar.pointerLeft();
        return QObject::eventFilter(watched, event);
    case QEvent::KeyPress:
        if (zoom.take(watched, event))
            return true;
        break;
    case QEvent::Wheel:
    case QEvent::NativeGesture:
        if (zoom.take(watched, event))
            return true;
        return QObject::eventFilter(watched, event);
    case QEvent::Show:
    case QEvent::Hide: {
        // A box of the program's coming or going over the session; told by address, as above.
        const QWidgetList windows = QApplication::topLevelWidgets();
        if (watched != window &&
            std::any_of(windows.cbegin(), windows.cend(),
                        [watched](const QWidget *topLevel) { return watched == topLevel; }))
            sendWholeFrame();
        return QObject::eventFilter(watched, event);
    }
    default:
        return QObject::eventFilter(watched, event);
    }
    if (shortcuts.takeKeyPress(*static_cast<QKeyEvent *>(event), window, securityLog))
        return true;
    return QObject::eventFilter(watched, event);
}
