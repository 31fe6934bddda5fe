#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// The layers over the page, bottom to top: watermark, focus overlay, toolbar, info panel. Keeps
// them above the engine's render widget, in that order, and sized to the view.
class OverlayStack : public QObject
{
    Q_OBJECT
public:
    enum class Layer
    {
        Watermark,
        Focus,
        Toolbar,
        Info,
    };

    explicit OverlayStack(QWidget *view);

    // Puts the layer in its place; a layer added later (the info panel) joins the order too.
    void add(Layer layer, QWidget *overlay);
    // The layers that exist, bottom to top.
    QList<QWidget *> order() const;
    // Whether the top of the view's children is exactly the layers, in their order.
    bool inOrder() const;
    // Raises the layers into their order when it went wrong; raising repaints a whole layer, so an
    // order that holds is left alone.
    void restack();
    // Gives each layer its place over the view.
    void layOut();
    // Shows or hides the watermark and the focus overlay; the toolbar and the info panel show
    // themselves when asked for.
    void setShown(bool shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *view;
    QPointer<QWidget> layers[4];
    bool shown = true;
};
