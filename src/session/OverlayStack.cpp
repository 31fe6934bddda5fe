#include "session/OverlayStack.h"

#include <QEvent>
#include <QTimer>

OverlayStack::OverlayStack(QWidget *pageView) : QObject(nullptr), view(pageView)
{
    view->installEventFilter(this);
}

void OverlayStack::add(Layer layer, QWidget *overlay)
{
    layers[int(layer)] = overlay;
    layOut();
    restack();
}

QList<QWidget *> OverlayStack::order() const
{
    QList<QWidget *> existing;
    for (const QPointer<QWidget> &layer : layers) {
        if (layer)
            existing.append(layer.data());
    }
    return existing;
}

bool OverlayStack::inOrder() const
{
    // The view's children are kept in stacking order, bottom first.
    const QList<QWidget *> expected = order();
    QList<QWidget *> top;
    const QObjectList &children = view->children();
    for (auto child = children.crbegin(); child != children.crend() && top.size() < expected.size();
         ++child) {
        if ((*child)->isWidgetType() && !static_cast<QWidget *>(*child)->isWindow())
            top.prepend(static_cast<QWidget *>(*child));
    }
    return top == expected;
}

void OverlayStack::restack()
{
    if (inOrder())
        return;
    // Bottom to top; each raise puts that layer above the ones before it.
    for (QWidget *overlay : order())
        overlay->raise();
}

void OverlayStack::layOut()
{
    if (QWidget *watermark = layers[int(Layer::Watermark)])
        watermark->setGeometry(view->rect());
    if (QWidget *focus = layers[int(Layer::Focus)])
        focus->setGeometry(view->rect());
    QWidget *toolbar = layers[int(Layer::Toolbar)];
    if (toolbar)
        toolbar->setGeometry(0, 0, view->width(), toolbar->height());
    if (QWidget *info = layers[int(Layer::Info)]) {
        const int toolbarHeight = toolbar ? toolbar->height() : 0;
        info->move(view->width() - info->width() - 16, toolbarHeight + 16);
    }
}

void OverlayStack::setShown(bool show)
{
    if (shown == show)
        return;
    shown = show;
    for (Layer layer : {Layer::Watermark, Layer::Focus}) {
        if (QWidget *overlay = layers[int(layer)])
            overlay->setVisible(show);
    }
}

bool OverlayStack::eventFilter(QObject *watched, QEvent *event)
{
    // The engine replaces its render widget on some navigations (a cross-site one, for instance)
    // and the new one lands on top of the layers.
    if (watched == view && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished))
        QTimer::singleShot(0, this, [this] { restack(); });
    return QObject::eventFilter(watched, event);
}
