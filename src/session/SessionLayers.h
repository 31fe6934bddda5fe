#pragma once

#include <QObject>
#include <QTimer>

class FocusOverlay;
class InfoOverlay;
class OverlayStack;
class QWebEngineView;
class QWidget;
class WatermarkOverlay;
struct AppConfig;

// The layers over the session's page as the configuration asks for them: the watermark with its
// refresh, the focus overlay, the info panel and (added by its owner) the toolbar, kept in their
// order over the view.
class SessionLayers : public QObject
{
    Q_OBJECT
public:
    SessionLayers(const AppConfig &config, const QString &candidateId, QWebEngineView *view, QObject *parent);

    FocusOverlay *focusOverlay() const { return focus; }
    InfoOverlay *infoOverlay() const { return info; }
    void addToolbar(QWidget *toolbar);

    // Shows or hides the watermark and the focus overlay (see OverlayStack::setShown).
    void setShown(bool shown);
    // The view changed its size: each layer back in its place and order.
    void viewResized();
    // The watermark's refresh and the focus tick run from the session's start to its end.
    void start();
    void stop();

    // Test hooks
    const QTimer &watermarkRefreshTimer() const { return watermarkTimer; }

private:
    const int watermarkRefreshMs;
    OverlayStack *overlays;
    WatermarkOverlay *watermark = nullptr;
    FocusOverlay *focus = nullptr;
    InfoOverlay *info = nullptr;
    QTimer watermarkTimer;
};
