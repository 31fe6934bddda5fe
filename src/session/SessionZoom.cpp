#include "session/SessionZoom.h"

#include "browser/PageZoom.h"

#include <QKeyEvent>

#include <cstdlib>
#include <QNativeGestureEvent>
#include <QWebEngineView>
#include <QWheelEvent>

namespace {

constexpr int wheelNotch = 120;

QWebEngineView *viewOf(QObject *object)
{
    for (; object; object = object->parent()) {
        if (auto *view = qobject_cast<QWebEngineView *>(object))
            return view;
    }
    return nullptr;
}

} // namespace

SessionZoom::SessionZoom(bool allowZoom) : allowed(allowZoom) {}

bool SessionZoom::take(QObject *watched, QEvent *event)
{
    pagezoom::Step step = pagezoom::Step::None;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        step = pagezoom::stepForKey(key->key(), key->modifiers());
        break;
    }
    case QEvent::Wheel: {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const pagezoom::Step direction = pagezoom::stepForWheel(wheel->angleDelta().y(), wheel->modifiers());
        if (direction == pagezoom::Step::None)
            return false;
        QWebEngineView *view = viewOf(watched);
        if (!view)
            return false;
        wheelRemainder += wheel->angleDelta().y();
        if (std::abs(wheelRemainder) < wheelNotch)
            return true;
        step = wheelRemainder > 0 ? pagezoom::Step::In : pagezoom::Step::Out;
        wheelRemainder = 0;
        if (allowed)
            view->setZoomFactor(pagezoom::nextFactor(view->zoomFactor(), step));
        return true;
    }
    case QEvent::NativeGesture: {
        // A pinch is the engine's own zoom of the visible part, outside the levels: never served.
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        return gesture->gestureType() == Qt::ZoomNativeGesture && viewOf(watched);
    }
    default:
        return false;
    }
    if (step == pagezoom::Step::None)
        return false;
    QWebEngineView *view = viewOf(watched);
    if (!view)
        return false;
    if (allowed)
        view->setZoomFactor(pagezoom::nextFactor(view->zoomFactor(), step));
    return true;
}
