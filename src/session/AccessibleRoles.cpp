#include "session/AccessibleRoles.h"

#include "browser/ToolbarOverlay.h"
#include "integrity/WatermarkOverlay.h"
#include "pomodoro/FocusOverlay.h"
#include "problems/InfoOverlay.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFrame>
#include <QMainWindow>
#include <QPalette>
#include <QWebEngineView>

#include <optional>

namespace {

// The factory is asked about every object that gets an interface, the engine's own included (whose
// types the sanitizers cannot check): nothing here touches an object before its class name says it
// is one of ours, and the view's children are told apart by their object names.

// The layers by their object names, bottom to top.
const char *const layerNames[] = {"watermark", "focusOverlay", "sessionToolbar", "infoOverlay"};

bool isClass(const QString &className, const QMetaObject &meta)
{
    return className == QLatin1String(meta.className());
}

// The session window's web view, which carries the layers; null for any other window.
QWebEngineView *layeredView(const QWidget *window)
{
    const auto *main = qobject_cast<const QMainWindow *>(window);
    QWidget *central = main ? main->centralWidget() : nullptr;
    return central && central->objectName() == QLatin1String("sessionView")
               ? static_cast<QWebEngineView *>(central)
               : nullptr;
}

QList<QWidget *> layersOf(const QWidget *window)
{
    QList<QWidget *> layers;
    if (QWebEngineView *view = layeredView(window)) {
        for (const char *name : layerNames) {
            if (auto *layer = view->findChild<QWidget *>(QLatin1String(name), Qt::FindDirectChildrenOnly))
                layers.append(layer);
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
        QObject *object = child->object();
        const QList<QWidget *> layers = layersOf(widget());
        for (int i = 0; i < layers.size(); ++i) {
            if (layers.at(i) == object)
                return QAccessibleWidget::childCount() + i;
        }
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

QAccessibleInterface *layerInterface(const QString &className, QObject *object)
{
    const auto role = [&]() -> std::optional<QAccessible::Role> {
        if (isClass(className, ToolbarOverlay::staticMetaObject))
            return QAccessible::ToolBar;
        if (isClass(className, FocusOverlay::staticMetaObject))
            return QAccessible::StatusBar;
        if (isClass(className, InfoOverlay::staticMetaObject))
            return QAccessible::Pane;
        if (isClass(className, WatermarkOverlay::staticMetaObject))
            return QAccessible::Graphic;
        return std::nullopt;
    }();
    if (!object)
        return nullptr;
    if (role)
        return new LayerAccessible(static_cast<QWidget *>(object), *role);
    // The toolbar's dividers are lines, not frames to name.
    if (isClass(className, QFrame::staticMetaObject)) {
        auto *frame = static_cast<QFrame *>(object);
        if (frame->objectName() == QLatin1String(ToolbarOverlay::separatorName))
            return new QAccessibleWidget(frame, QAccessible::Separator);
    }
    // Asked after the window's own class, which no factory knows.
    if (isClass(className, QMainWindow::staticMetaObject)) {
        auto *window = static_cast<QMainWindow *>(object);
        if (layeredView(window))
            return new LayeredWindowAccessible(window);
    }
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

void installReadablePalette()
{
    QPalette palette = QApplication::palette();
    // White on it 6.7:1 (the Fusion blue gives 3.7:1), for the active and the inactive window.
    const QColor highlight(0x1d, 0x5f, 0x96);
    palette.setColor(QPalette::Active, QPalette::Highlight, highlight);
    palette.setColor(QPalette::Inactive, QPalette::Highlight, highlight);
    palette.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
    // 5.3:1 on white (half-transparent text gives about 4:1).
    const QColor placeholder(0x6b, 0x6b, 0x6b);
    palette.setColor(QPalette::Active, QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Inactive, QPalette::PlaceholderText, placeholder);
    QApplication::setPalette(palette);
}
