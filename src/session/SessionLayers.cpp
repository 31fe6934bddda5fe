/*
 * Creates the overlays that lie over the web view and hands each one to a single OverlayStack,
 * which handles their order, placing and visibility from then on. The watermark and the focus
 * overlay are created only when the configuration enables them, so their pointers can stay null
 * and the methods below test them before use. The toolbar comes later through addToolbar(), and
 * start() and stop() control the clocks.
 */
#include "session/SessionLayers.h"

#include "session/OverlayStack.h"

#include "core/AppConfig.h"
#include "core/TrackerRequest.h"
#include "integrity/WatermarkOverlay.h"
#include "pomodoro/FocusOverlay.h"
#include "problems/InfoOverlay.h"

#include <QWebEngineView>

SessionLayers::SessionLayers(const AppConfig &config, const QString &candidateId, QWebEngineView *view,
                             QObject *parent)
    : QObject(parent), watermarkRefreshMs(config.enableWatermark ? config.watermarkRefreshMs : 0),
      overlays(new OverlayStack(view))
{
    // The stack is created with the view but owned by this object, which keeps its raw pointer.
    overlays->setParent(this);
    if (config.enableWatermark) {
        watermark = new WatermarkOverlay(candidateId, view);
        watermark->setObjectName(QStringLiteral("watermark"));
        overlays->add(OverlayStack::Layer::Watermark, watermark);
    }
    if (config.enablePomodoro) {
        focus = new FocusOverlay(config.pomodoroWorkMinutes, config.pomodoroBreakMinutes, view);
        focus->setObjectName(QStringLiteral("focusOverlay"));
        overlays->add(OverlayStack::Layer::Focus, focus);
    }
    info = new InfoOverlay(view, tracker::baseUrl(config.focusSessionEndpoint).toString(),
                           config.trackerApiToken);
    info->setObjectName(QStringLiteral("infoOverlay"));
    overlays->add(OverlayStack::Layer::Info, info);

    // Precise, like the focus tick, so the two one-second clocks keep sharing a frame.
    watermarkTimer.setTimerType(Qt::PreciseTimer);
    connect(&watermarkTimer, &QTimer::timeout, this, [this] {
        if (!watermark)
            return;
        watermark->refresh();
        // Above the page again, and still below the other overlays.
        overlays->restack();
    });
}

void SessionLayers::addToolbar(QWidget *toolbar)
{
    overlays->add(OverlayStack::Layer::Toolbar, toolbar);
}

void SessionLayers::setShown(bool shown)
{
    overlays->setShown(shown);
}

void SessionLayers::viewResized()
{
    overlays->layOut();
    overlays->restack();
}

void SessionLayers::start()
{
    // Without a watermark there is no refresh clock for the focus tick to line up with, so that
    // tick is not touched here.
    if (!watermark)
        return;
    watermarkTimer.start(watermarkRefreshMs);
    // Both clocks advance each second; one repaint for the two costs half as much.
    if (focus)
        focus->restartTick();
}

void SessionLayers::stop()
{
    watermarkTimer.stop();
    // Does not depend on the watermark: the focus tick is stopped even where start() returned
    // early.
    if (focus)
        focus->stopTicking();
}
