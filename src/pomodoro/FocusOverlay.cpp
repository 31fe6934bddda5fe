/*
 * Counts down focus and break phases and paints them as a small badge. A one-second timer calls
 * tick(), which advances the cycle, signals a phase change and asks for a repaint of the badge
 * area alone. Painting builds the two lines, redraws the cached image if they differ from the last
 * ones, and copies it to the widget. The page time is a difference of steady-clock readings, so
 * pausing the cycle does not stop it.
 */
#include "pomodoro/FocusOverlay.h"

#include "core/Clock.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

FocusOverlay::FocusOverlay(int workMinutes, int breakMinutes, QWidget *parent)
    : QWidget(parent), cycle(workMinutes, breakMinutes)
{
    // Clicks fall through to the page underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Focus timer"));
    pageTimerStartMs = Clock::current().steadyMs();
    ticker = new QTimer(this);
    // Precise timers keep their phase, so two of them started together stay together.
    ticker->setTimerType(Qt::PreciseTimer);
    connect(ticker, &QTimer::timeout, this, &FocusOverlay::tick);
    ticker->start(1000);
}

void FocusOverlay::restartTick()
{
    // Starting a running QTimer again drops the part of the second already elapsed.
    ticker->start(1000);
}

void FocusOverlay::stopTicking()
{
    ticker->stop();
}

void FocusOverlay::tick()
{
    if (cycle.paused)
        return;
    // The cycle has already switched when the signal goes out, so a receiver that asks isOnBreak()
    // gets the new phase.
    if (cycle.tick())
        emit phaseChanged(cycle.onBreak);
    updateBadge();
}

// The page under the overlay stays the same; only the badge (as it was and as it will be) is
// repainted, so the web view is not recomposited across the whole window every second.
void FocusOverlay::updateBadge()
{
    // What the badge says, for a screen reader that asks.
    const QString said = firstLine() + QStringLiteral(", ") + secondLine();
    // Setting the description notifies assistive tools, so an unchanged text is not set again.
    if (said != accessibleDescription())
        setAccessibleDescription(said);
    // The badge is aligned to the right, so a shorter text moves its left edge; the old rectangle
    // is included to clear what stuck out. Before the first update that rectangle is null and adds
    // nothing.
    const QRect next = badgeRect();
    update(paintedBadge.united(next).adjusted(-2, -2, 2, 2));
    paintedBadge = next;
}

void FocusOverlay::togglePause()
{
    cycle.togglePause();
    updateBadge();
}

void FocusOverlay::skipPhase()
{
    cycle.skipPhase();
    // Unlike tick(), this signals even while paused, since a skip switches the phase in any case.
    emit phaseChanged(cycle.onBreak);
    update();
}

void FocusOverlay::resetPageTimer()
{
    pageTimerStartMs = Clock::current().steadyMs();
    updateBadge();
}

qint64 FocusOverlay::pageSeconds() const
{
    // Whole seconds only: 1999 ms gives 1. A negative difference counts as 0.
    return std::max<qint64>(0, Clock::current().steadyMs() - pageTimerStartMs) / 1000;
}

QString FocusOverlay::formatDuration(qint64 seconds)
{
    // 3725 seconds split into 1, 2 and 5 and read "1:02:05"; 125 seconds stay under an hour and
    // read "02:05".
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    const qint64 s = seconds % 60;
    const QChar zero(QLatin1Char('0'));
    if (h < 1)
        return QStringLiteral("%1:%2").arg(m, 2, 10, zero).arg(s, 2, 10, zero);
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, zero).arg(s, 2, 10, zero);
}

QString FocusOverlay::firstLineText(bool onBreak, qint64 remainingSeconds, bool paused)
{
    const QString label = onBreak ? QStringLiteral("Break") : QStringLiteral("Focus");
    const QString pattern = paused ? QStringLiteral("%1  %2 (paused)") : QStringLiteral("%1  %2");
    return pattern.arg(label, formatDuration(remainingSeconds));
}

QString FocusOverlay::secondLineText(qint64 pageSeconds)
{
    return QStringLiteral("On this page: %1").arg(formatDuration(pageSeconds));
}

QFont FocusOverlay::badgeFont(const QFont &base)
{
    QFont bold(base);
    bold.setPixelSize(14);
    bold.setWeight(QFont::Bold);
    return bold;
}

QRect FocusOverlay::badgeRectFor(int overlayWidth, const QString &first, const QString &second,
                                 const QFont &bold)
{
    const QFontMetrics metrics(bold);
    const int w = std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second)) + 24;
    return QRect(overlayWidth - w - 16, 16, w, 52);
}

QString FocusOverlay::firstLine() const
{
    return firstLineText(cycle.onBreak, cycle.remainingSeconds, cycle.paused);
}

QString FocusOverlay::secondLine() const
{
    return secondLineText(pageSeconds());
}

QRect FocusOverlay::badgeRect() const
{
    return badgeRectFor(width(), firstLine(), secondLine(), badgeFont(font()));
}

void FocusOverlay::prepareBadge(const QString &first, const QString &second, const QFont &bold, qreal ratio)
{
    // The overlay's width is not compared, because resizing only moves the badge. The pause state
    // needs no check of its own, as the first line spells it out.
    if (!badgeImage.isNull() && badgeImage.devicePixelRatio() == ratio && imageFirst == first &&
        imageSecond == second && imageFont == bold)
        return;
    // Only the size is wanted, so the overlay width can be 0.
    const QSize size = badgeRectFor(0, first, second, bold).size();
    imageSize = size;
    imageFirst = first;
    imageSecond = second;
    imageFont = bold;
    // Sized in device pixels, but drawn in widget pixels once the ratio is set: a 154 by 52 badge
    // at ratio 2 gets 308 by 104 pixels. The ratio has to be set before the painter opens.
    badgeImage = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
    badgeImage.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, which would show outside the rounded corners.
    badgeImage.fill(Qt::transparent);

    const QRect badge(QPoint(0, 0), size);
    QPainter painter(&badgeImage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Opaque: over a light page a see-through badge left its grey lines below 4.5:1.
    painter.setBrush(QColor(20, 20, 20));
    painter.drawRoundedRect(QRectF(badge), 8.0, 8.0, Qt::AbsoluteSize);

    painter.setFont(bold);
    painter.setPen(cycle.onBreak ? QColor(120, 220, 140, 255) : QColor(230, 230, 230, 255));
    // The 52-pixel height is split into two 20-pixel bands, 6 to 26 for this line and 26 to 46 for
    // the second.
    painter.drawText(badge.adjusted(12, 6, -12, -26), Qt::AlignLeft | Qt::AlignTop, first);

    QFont small(bold);
    small.setPixelSize(11);
    small.setWeight(QFont::Normal);
    painter.setPen(QColor(180, 180, 180, 255));
    painter.setFont(small);
    painter.drawText(badge.adjusted(12, 26, -12, -6), Qt::AlignLeft | Qt::AlignBottom, second);
}

void FocusOverlay::paintEvent(QPaintEvent *)
{
    const QString first = firstLine();
    const QString second = secondLine();
    const QFont bold = badgeFont(font());
    prepareBadge(first, second, bold, devicePixelRatioF());
    // Where badgeRectFor puts it, without measuring the lines again.
    QPainter painter(this);
    // The 16-pixel margins repeat those of badgeRectFor(); change them together, or updateBadge()
    // will repaint a different area from the one drawn on. imageSize is valid only after
    // prepareBadge().
    painter.drawImage(QRect(QPoint(width() - imageSize.width() - 16, 16), imageSize), badgeImage);
}
