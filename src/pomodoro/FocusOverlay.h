#pragma once

#include "pomodoro/PomodoroCycle.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

// Transparent layer over the web view that runs the focus timer and paints its badge in the
// top-right corner: the phase with the time left, and how long the current page has been open.
class FocusOverlay : public QWidget
{
    Q_OBJECT
public:
    FocusOverlay(int workMinutes, int breakMinutes, QWidget *parent);

    // One second of the countdown; driven by the tick timer.
    void tick();
    // Starts the next second now, so that another one-second timer started at the same moment
    // (the watermark's) lands in the same frame instead of causing a second repaint.
    void restartTick();
    void togglePause();
    bool isPaused() const { return cycle.paused; }
    bool isOnBreak() const { return cycle.onBreak; }
    qint64 remaining() const { return cycle.remainingSeconds; }
    void skipPhase();
    void resetPageTimer();

    // On the program's steady clock.
    qint64 pageSeconds() const;

    QString firstLine() const;
    QString secondLine() const;
    QRect badgeRect() const;

    static QString formatDuration(qint64 seconds);
    static QString firstLineText(bool onBreak, qint64 remainingSeconds, bool paused);
    static QString secondLineText(qint64 pageSeconds);
    // Sized by the longer line, both measured in the bold 14-pixel font.
    static QRect badgeRectFor(int overlayWidth, const QString &first, const QString &second,
                              const QFont &bold);
    static QFont badgeFont(const QFont &base);

    // The countdown stops for good (the session is over).
    void stopTicking();

    // Test hooks
    const QTimer &tickTimer() const { return *ticker; }

signals:
    void phaseChanged(bool onBreak);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateBadge();
    // Draws the badge into badgeImage when its lines (which name the phase) or font have changed.
    void prepareBadge(const QString &first, const QString &second, const QFont &bold, qreal ratio);
    QRect paintedBadge;
    // The page's every frame repaints the layers above it; the badge is drawn once per change and
    // then only copied.
    QImage badgeImage;
    // In the widget's pixels, whatever the screen's ratio.
    QSize imageSize;
    QString imageFirst;
    QString imageSecond;
    QFont imageFont;
    PomodoroCycle cycle;
    qint64 pageTimerStartMs = 0;
    QTimer *ticker = nullptr;
};
