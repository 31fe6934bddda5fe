#include "session/ScreenHold.h"
#include "session/CompanionLauncher.h"
#include "session/SessionBox.h"
#include "session/SessionEnd.h"

#include "browser/PageContext.h"
#include "core/Clock.h"
#include "core/SecurityEventLog.h"
#include "integrity/platform/CaptureExclusion.h"
#include "integrity/platform/WindowPinning.h"
#include "integrity/WindowHold.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace {

// One warning for a burst of attempts.
constexpr qint64 warningGapMs = 3000;

} // namespace

ScreenHold::ScreenHold(QMainWindow *sessionWindow, PageContext &sessionPages, const SessionEnd &end,
                       const CompanionLauncher &launcher, SecurityEventLog &log)
    : QObject(nullptr), window(sessionWindow), pages(sessionPages), sessionEnd(end), companions(launcher),
      securityLog(log)
{
}

ScreenHold::~ScreenHold()
{
    // The watch callbacks capture this object, so the pin must be released before it goes away.
    releaseDesktopPin();
}

bool ScreenHold::applyCaptureProtection(bool wanted, QString *error)
{
    if (!wanted) {
        securityLog.logEvent(EventType::CaptureProtectionDisabled);
        return true;
    }
    unsigned long code = 0;
    switch (capture::excludeFromCapture(std::uintptr_t(window->winId()), &code)) {
    case capture::Result::Unavailable:
        securityLog.logEvent(EventType::CaptureProtectionUnavailable);
        return true;
    case capture::Result::Failed:
        if (error)
            *error = QStringLiteral("Could not keep the window out of screen capture (system error %1).")
                         .arg(code);
        return false;
    case capture::Result::Excluded:
        break;
    }
    securityLog.logEvent(EventType::CaptureProtectionEnabled);
    // A popup that cannot be kept out of captures is not shown at all.
    pages.setPopupCheck([this](QWidget *popup) {
        unsigned long popupCode = 0;
        if (capture::excludeFromCapture(std::uintptr_t(popup->winId()), &popupCode) ==
            capture::Result::Excluded)
            return true;
        securityLog.logEvent(EventType::CaptureProtectionFailed,
                             QStringLiteral("popup, system error %1").arg(popupCode));
        return false;
    });
    return true;
}

void ScreenHold::pinToEveryDesktop()
{
    platform::WindowWatch watch;
    watch.onDesktopSwitch = [this] {
        if (!sessionEnd.isCloseAllowed())
            takeScreenBack(!companions.isTiled());
    };
    watch.onDestroyed = [this] {
        if (sessionEnd.isCloseAllowed())
            return;
        securityLog.logEvent(EventType::WindowDestroyed);
        recreatingWindow = true;
        recreatedAtMs = Clock::current().steadyMs();
        QTimer::singleShot(0, this, [this] {
            windowhold::recreateNativeWindow(window, !companions.isTiled());
            recreatingWindow = false;
        });
    };
    watch.onForeignWindowAbove = [this](const platform::ForeignWindow &foreign) {
        if (sessionEnd.isCloseAllowed())
            return;
        if (!foreignWindowsSeen.contains(foreign.id)) {
            foreignWindowsSeen.insert(foreign.id);
            securityLog.logEvent(EventType::ForeignWindowRaised,
                                 QStringLiteral("class=%1 title=%2").arg(foreign.windowClass, foreign.title));
            if (onForeignWindowPushedBack)
                onForeignWindowPushedBack();
        }
        takeScreenBack(!companions.isTiled());
        platform::bringToFront(window->windowHandle());
    };
    desktopPin = platform::pinToEveryDesktop(window->windowHandle(), std::move(watch));
}

void ScreenHold::releaseDesktopPin()
{
    platform::unpinWindow(desktopPin);
    // Cleared so that the old handle is not used twice; after an explicit release the destructor
    // passes null to unpinWindow().
    desktopPin = nullptr;
}

void ScreenHold::windowStateChanged(QEvent *event)
{
    const qint64 now = Clock::current().steadyMs();
    if (firstStateChangeMs < 0)
        firstStateChangeMs = now;
    // Qt keeps the full-screen flag on a minimised window, so a minimised one counts as left too,
    // in the tiled layout as well.
    const bool minimized = window->isMinimized() || platform::windowIsIconic(window->windowHandle());
    if (window->isFullScreen() && !minimized && !recreatingWindow)
        recreatedAtMs = -1;
    if (sessionEnd.isCloseAllowed() || companions.isTiling() || recreatingWindow ||
        (window->isFullScreen() && !minimized))
        return;
    // The window system may report the state it already had (while mapping a full-screen window,
    // for instance); nothing was left then.
    if (static_cast<QWindowStateChangeEvent *>(event)->oldState() == window->windowState())
        return;

    const auto returnToFullScreen = [this] {
        if (!sessionEnd.isCloseAllowed())
            takeScreenBack(true);
    };
    // On Wayland the state is the compositor's answer, and it places a new window as it likes
    // before it grants full screen (cage maximises it first). A change from a state that was not
    // full screen left nothing: it is that first placement, or an exit already logged. The request
    // only goes again.
    const bool wasFullScreen =
        static_cast<QWindowStateChangeEvent *>(event)->oldState().testFlag(Qt::WindowFullScreen);
    if (!wasFullScreen && !minimized && QGuiApplication::platformName() == QLatin1String("wayland")) {
        QTimer::singleShot(0, this, returnToFullScreen);
        return;
    }
    const bool waylandSession = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                                qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    if (!minimized && (windowhold::placementLoss(QGuiApplication::platformName(), waylandSession,
                                                 now - firstStateChangeMs) ||
                       windowhold::recreationLoss(recreatedAtMs < 0 ? -1 : now - recreatedAtMs))) {
        QTimer::singleShot(0, this, returnToFullScreen);
        return;
    }

    securityLog.logEvent(EventType::FullscreenExitBlocked);

    // A window manager keeps an iconified window iconic while a box that belongs to it is open, so
    // a minimised window comes back before the warning is shown.
    if (minimized)
        QTimer::singleShot(0, this, returnToFullScreen);

    if (!warned || now - lastFullScreenWarningMs > warningGapMs) {
        warned = true;
        lastFullScreenWarningMs = now;
        QTimer::singleShot(0, this, [this] {
            if (sessionEnd.isCloseAllowed())
                return;
            showSessionBox(window, QMessageBox::Warning, QStringLiteral("Full screen required"),
                           QStringLiteral("Exiting full screen isn't allowed during this session. The "
                                          "window has been returned to full screen."));
        });
    }
    if (!minimized)
        QTimer::singleShot(0, this, returnToFullScreen);
}

void ScreenHold::takeScreenBack(bool fullScreen)
{
    windowhold::takeScreenBack(window, fullScreen);
}
