#include "session/AccessibleRoles.h"

#include "browser/ToolbarOverlay.h"
#include "focus/FocusOverlay.h"
#include "integrity/WatermarkOverlay.h"
#include "problems/InfoOverlay.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QMainWindow>
#include <QWebEngineView>

namespace {

bool isLayer(const QObject *object)
{
    return qobject_cast<const ToolbarOverlay *>(object) || qobject_cast<const FocusOverlay *>(object) ||
           qobject_cast<const InfoOverlay *>(object) || qobject_cast<const WatermarkOverlay *>(object);
}

bool insideToolbar(const QWidget *widget)
{
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const ToolbarOverlay *>(up))
            return true;
    }
    return false;
}

// The window whose web view carries the layers, or null.
QWebEngineView *layeredView(const QWidget *window)
{
    const auto *main = qobject_cast<const QMainWindow *>(window);
    return main ? qobject_cast<QWebEngineView *>(main->centralWidget()) : nullptr;
}

QList<QWidget *> layersOf(const QWidget *window)
{
    QList<QWidget *> layers;
    if (QWebEngineView *view = layeredView(window)) {
        for (QObject *child : view->children()) {
            if (isLayer(child))
                layers.append(static_cast<QWidget *>(child));
        }
    }
    return layers;
}

// A layer is a child of the web view, but the engine's interface for the view lists only the page's
// document: the layers are listed by the window instead, and name it as their parent.
class LayerAccessible : public QAccessibleWidget
{
public:
    LayerAccessible(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessibleInterface *parent() const override
    {
        QWidget *window = widget()->window();
        if (window != widget() && layeredView(window))
            return QAccessible::queryAccessibleInterface(window);
        return QAccessibleWidget::parent();
    }
};

// The session window: its own children (the view with the page), then the layers over the page.
class LayeredWindowAccessible : public QAccessibleWidget
{
public:
    explicit LayeredWindowAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override
    {
        return QAccessibleWidget::childCount() + int(layersOf(widget()).size());
    }

    QAccessibleInterface *child(int index) const override
    {
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        const QList<QWidget *> layers = layersOf(widget());
        const int layer = index - own;
        return layer >= 0 && layer < layers.size() ? QAccessible::queryAccessibleInterface(layers.at(layer))
                                                   : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        const int layer = int(layersOf(widget()).indexOf(qobject_cast<QWidget *>(child->object())));
        if (layer >= 0)
            return QAccessibleWidget::childCount() + layer;
        return QAccessibleWidget::indexOfChild(child);
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The topmost layer under the point first: they lie over the page.
        const QList<QWidget *> layers = layersOf(widget());
        for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
            QWidget *layer = *it;
            if (layer->isVisible() && !layer->testAttribute(Qt::WA_TransparentForMouseEvents) &&
                QRect(layer->mapToGlobal(QPoint(0, 0)), layer->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(layer);
        }
        return QAccessibleWidget::childAt(x, y);
    }
};

QAccessibleInterface *layerInterface(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (qobject_cast<ToolbarOverlay *>(object))
        return new LayerAccessible(widget, QAccessible::ToolBar);
    if (qobject_cast<FocusOverlay *>(object))
        return new LayerAccessible(widget, QAccessible::StatusBar);
    if (qobject_cast<InfoOverlay *>(object))
        return new LayerAccessible(widget, QAccessible::Pane);
    if (qobject_cast<WatermarkOverlay *>(object))
        return new LayerAccessible(widget, QAccessible::Graphic);
    // The toolbar's dividers are lines, not frames to name.
    auto *frame = qobject_cast<QFrame *>(object);
    if (frame && frame->frameShape() == QFrame::VLine && insideToolbar(frame))
        return new QAccessibleWidget(widget, QAccessible::Separator);
    if (widget->isWindow() && qobject_cast<QMainWindow *>(object) && layeredView(widget))
        return new LayeredWindowAccessible(widget);
    return nullptr;
}

} // namespace

void installAccessibleRoles()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(layerInterface);
}
