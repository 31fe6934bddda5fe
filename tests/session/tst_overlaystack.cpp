#include "pomodoro/FocusOverlay.h"
#include "session/MainWindow.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QtTest>
#include <QWebEngineView>

// The overlays over the page: their shared frames, their repaints and their order.
class OverlayStackTest : public testsupport::SessionFixture
{
    Q_OBJECT
private slots:
    void overlayClocksShareOneFrame();
    void idleFramesRepaintOnlyTheClocks();
    void pageRaisedOverOverlaysIsPutBack();
};

// The watermark's clock and the focus badge both advance once a second. Each repaint recomposites
// the window, so the two must land in the same frame rather than in two.
void OverlayStackTest::overlayClocksShareOneFrame()
{
    QJsonObject object = baseConfig();
    object.insert(QStringLiteral("enableWatermark"), true);
    object.insert(QStringLiteral("enablePomodoro"), true);
    MainWindow window(configFrom(object), QStringLiteral("cand"));
    // The focus overlay ticks from the window's construction on; the session starts later (the
    // program spends a few hundred milliseconds on the checks and going full screen in between).
    QTest::qWait(400);
    QVERIFY(testsupport::startAndLoad(window));
    QTest::qWait(1500);

    struct FrameCounter : QObject
    {
        int frames = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::UpdateRequest)
                ++frames;
            return false;
        }
    } counter;
    int refreshes = 0;
    const QMetaObject::Connection counting =
        connect(&window.watermarkRefreshTimer(), &QTimer::timeout, this, [&] { ++refreshes; });
    window.installEventFilter(&counter);
    QTest::qWait(4200);
    window.removeEventFilter(&counter);
    disconnect(counting);

    QVERIFY2(refreshes >= 3, qPrintable(QString::number(refreshes)));
    // Apart the two one-second clocks would make about two frames per watermark refresh.
    QVERIFY2(counter.frames <= refreshes + 1,
             qPrintable(
                 QStringLiteral("%1 frames for %2 watermark refreshes").arg(counter.frames).arg(refreshes)));

    testsupport::requestSessionEnd(window);
}

namespace {

// The widget the engine renders the page into: the view's child that is none of the overlays.
QWidget *renderWidgetOf(QWebEngineView *view)
{
    const QSet<QString> overlays{QStringLiteral("watermark"), QStringLiteral("focusOverlay"),
                                 QStringLiteral("sessionToolbar"), QStringLiteral("infoOverlay")};
    for (QObject *child : view->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && !overlays.contains(widget->objectName()) && !widget->isWindow())
            return widget;
    }
    return nullptr;
}

// What a widget is asked to paint, and how often its stacking changes.
struct PaintLog : QObject
{
    QList<QRegion> paints;
    int zOrderChanges = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            paints.append(static_cast<QPaintEvent *>(event)->region());
        else if (event->type() == QEvent::ZOrderChange)
            ++zOrderChanges;
        return false;
    }
};

qint64 areaOf(const QRegion &region)
{
    qint64 area = 0;
    for (const QRect &part : region)
        area += qint64(part.width()) * part.height();
    return area;
}

} // namespace

// With a still page, each second only the watermark's new digits and the focus badge are painted
// again: the page under them is recomposited there and nowhere else.
void OverlayStackTest::idleFramesRepaintOnlyTheClocks()
{
    QJsonObject object = baseConfig();
    object.insert(QStringLiteral("enableWatermark"), true);
    object.insert(QStringLiteral("enablePomodoro"), true);
    MainWindow window(configFrom(object), QStringLiteral("cand"));
    QVERIFY(testsupport::startAndLoad(window));
    QTest::qWait(1500);
    QWebEngineView *view = testsupport::sessionView(window);
    QWidget *page = renderWidgetOf(view);
    QVERIFY(page);
    QWidget *watermark = testsupport::sessionWatermark(window);
    QWidget *badge = testsupport::sessionFocusOverlay(window);
    PaintLog pageLog, watermarkLog, badgeLog;
    page->installEventFilter(&pageLog);
    watermark->installEventFilter(&watermarkLog);
    badge->installEventFilter(&badgeLog);
    int refreshes = 0;
    const QMetaObject::Connection counting =
        connect(&window.watermarkRefreshTimer(), &QTimer::timeout, this, [&] { ++refreshes; });
    QTest::qWait(4200);
    disconnect(counting);
    page->removeEventFilter(&pageLog);
    watermark->removeEventFilter(&watermarkLog);
    badge->removeEventFilter(&badgeLog);

    QVERIFY2(refreshes >= 3, qPrintable(QString::number(refreshes)));
    QVERIFY(!watermarkLog.paints.isEmpty());
    QVERIFY(!badgeLog.paints.isEmpty());
    const qint64 windowArea = qint64(view->width()) * view->height();
    for (const QList<QRegion> *paints : {&pageLog.paints, &watermarkLog.paints, &badgeLog.paints}) {
        for (const QRegion &region : *paints) {
            const double share = double(areaOf(region)) / double(windowArea);
            QVERIFY2(share <= 0.15, qPrintable(QStringLiteral("a frame repainted %1 of the window, %2 rects")
                                                   .arg(share)
                                                   .arg(region.rectCount())));
        }
    }
    // Raising an overlay repaints all of it; in order already, none is raised.
    QCOMPARE(watermarkLog.zOrderChanges, 0);
    QCOMPARE(badgeLog.zOrderChanges, 0);

    testsupport::requestSessionEnd(window);
}

// Whatever puts the page's render widget above the overlays, the next watermark refresh puts the
// overlays back on top, in their order.
void OverlayStackTest::pageRaisedOverOverlaysIsPutBack()
{
    QJsonObject object = baseConfig();
    object.insert(QStringLiteral("enableWatermark"), true);
    object.insert(QStringLiteral("enablePomodoro"), true);
    MainWindow window(configFrom(object), QStringLiteral("cand"));
    QVERIFY(testsupport::startAndLoad(window));
    QWebEngineView *view = testsupport::sessionView(window);
    QWidget *page = renderWidgetOf(view);
    QVERIFY(page);
    const auto stacking = [view] {
        QStringList names;
        for (QObject *child : view->children()) {
            if (child->isWidgetType() && !static_cast<QWidget *>(child)->isWindow())
                names.append(child->objectName().isEmpty() ? QStringLiteral("page") : child->objectName());
        }
        return names;
    };
    const QStringList inOrder = stacking();
    QCOMPARE(inOrder.mid(inOrder.size() - 4),
             (QStringList{QStringLiteral("watermark"), QStringLiteral("focusOverlay"),
                          QStringLiteral("sessionToolbar"), QStringLiteral("infoOverlay")}));
    page->raise();
    QCOMPARE(stacking().constLast(), QStringLiteral("page"));
    QVERIFY2(testsupport::waitFor([&] { return stacking() == inOrder; }, 2500),
             qPrintable(stacking().join(QLatin1Char(' '))));

    testsupport::requestSessionEnd(window);
}

VELTRANA_WEBENGINE_TEST_MAIN(OverlayStackTest)

#include "tst_overlaystack.moc"
