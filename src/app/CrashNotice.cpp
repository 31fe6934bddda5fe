/*
 * Paints a full-window stop message and keeps that window in front. The first show event sets up a
 * desktop pin with callbacks; these and window state changes lead to takeScreenBack, while a
 * destroyed native window is recreated. Most reactions to events are queued with zero timers,
 * bound to this object so that they lapse when it is deleted.
 */
#include "CrashNotice.h"

#include "integrity/platform/WindowPinning.h"
#include "integrity/WindowHold.h"

#include <QCloseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

CrashNotice::CrashNotice()
{
    setWindowTitle(title());
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Qt then skips erasing the background, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CrashNotice::~CrashNotice()
{
    platform::unpinWindow(desktopPin);
}

QString CrashNotice::title()
{
    return QStringLiteral("Session stopped");
}

QString CrashNotice::text()
{
    return QStringLiteral("The secure session stopped unexpectedly and could not be restarted.\n"
                          "Please ask the person supervising this session for help.");
}

QColor CrashNotice::background()
{
    return QColor(0x8b, 0x10, 0x10);
}

void CrashNotice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), background());
    painter.setPen(Qt::white);
    QFont font = painter.font();
    // Fonts scale with the window: at a height of 1080 the title gets 54 pixels and the text 27,
    // with floors of 24 and 14.
    font.setPixelSize(qMax(24, height() / 20));
    font.setBold(true);
    painter.setFont(font);
    const QRect upper(0, 0, width(), height() / 2 - 10);
    painter.drawText(upper, Qt::AlignHCenter | Qt::AlignBottom, title());
    font.setPixelSize(qMax(14, height() / 40));
    font.setBold(false);
    painter.setFont(font);
    const QRect lower(width() / 10, height() / 2 + 10, width() * 8 / 10, height() / 2 - 10);
    painter.drawText(lower, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
}

void CrashNotice::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

void CrashNotice::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // pinAsked is not reset, so later show events cannot queue a second pin while the first is
    // pending or after it failed.
    if (desktopPin || pinAsked || !windowHandle())
        return;
    pinAsked = true;
    platform::WindowWatch watch;
    watch.onDesktopSwitch = [this] {
        takeScreenBack();
    };
    watch.onForeignWindowAbove = [this](const platform::ForeignWindow &) {
        takeScreenBack();
    };
    watch.onDestroyed = [this] {
        // Set before the queued recreation and cleared after it, so that state changes of the
        // replaced window do not make changeEvent take the screen back meanwhile.
        recreating = true;
        QTimer::singleShot(0, this, [this] {
            windowhold::recreateNativeWindow(this, true);
            recreating = false;
        });
    };
    // Once the window is mapped: a window manager ignores these requests for a window it does not
    // manage yet.
    QTimer::singleShot(0, this, [this, watch = std::move(watch)]() mutable {
        if (!desktopPin)
            desktopPin = platform::pinToEveryDesktop(windowHandle(), std::move(watch));
    });
}

void CrashNotice::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || recreating)
        return;
    // Leaving full screen counts as well as minimising, so a restored or maximised window is also
    // brought back, once the current event has been handled.
    if (isMinimized() || platform::windowIsIconic(windowHandle()) || !isFullScreen())
        QTimer::singleShot(0, this, [this] { takeScreenBack(); });
}

void CrashNotice::takeScreenBack()
{
    windowhold::takeScreenBack(this, true);
    platform::bringToFront(windowHandle());
}
