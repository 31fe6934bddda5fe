/*
 * Brings the secured session up in a fixed order: requirements, full screen, capture protection,
 * keyboard hook, then shortcuts, timers and the first page. A failure in one of the checked steps
 * returns false with a message before any timer starts. Later parts depend on configuration, such
 * as a token or an update checker.
 */
#include "session/MainWindow.h"

#include "core/StoredSettings.h"

#include "browser/SecurePage.h"
#include "browser/SecurePopup.h"
#include "core/FirstPage.h"
#include "focus/FocusOverlay.h"
#include "integrity/platform/CaptureExclusion.h"
#include "integrity/platform/WindowPinning.h"
#include "problems/InfoOverlay.h"
#include "update/UpdateChecker.h"

#include <QApplication>
#include <QWebEngineView>

bool MainWindow::applyCaptureProtection(QString *error)
{
    // Protection switched off by configuration counts as success, but is still logged.
    if (!config.excludeFromCapture) {
        securityLog.logEvent(EventType::CaptureProtectionDisabled);
        return true;
    }
    unsigned long code = 0;
    // Only Failed stops the start; a platform without this facility logs the fact and goes on.
    // Asking for winId() also creates the native window if there is none yet.
    switch (capture::excludeFromCapture(std::uintptr_t(winId()), &code)) {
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
    // The popup handler is installed only on this path. It accepts nothing but Excluded, so where
    // exclusion is unavailable it would turn down every popup.
    securityLog.logEvent(EventType::CaptureProtectionEnabled);
    // A popup that cannot be kept out of captures is not shown at all.
    setPopupWindowHandler([this](QWidget *popup) {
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

bool MainWindow::startSecureSession(QString *error)
{
    if (!evaluateRequirements(error))
        return false;

    showFullScreen();
    QCoreApplication::processEvents();
    // Under some X11 window managers the first request is lost while the web view's native
    // window is still being created; asking again once it exists is harmless elsewhere.
    showFullScreen();

    if (!applyCaptureProtection(error)) {
        hide();
        return false;
    }

    // Comes after the window is shown, so a failure has to hide it again before returning.
    if (!installKeyboardHook(keyboardHook)) {
        if (error)
            *error = QStringLiteral("Could not install the keyboard restriction hook.");
        hide();
        return false;
    }

    // The actions run later, on a key press, which is why those using the view or the info panel
    // test the pointer at that moment.
    registerShortcut(0x47, true, true, false, [this] { openChatGpt(); });
    registerShortcut(0x54, true, true, false, [this] { tileWithChatGpt(); });
    registerShortcut(0x4D, true, true, false, [this] { openPlaylist(); });
    registerShortcut(0x4B, true, true, false, [this] { openLeetCodePalette(); });
    registerShortcut(0x52, true, true, false, [this] {
        if (view)
            view->reload();
    });
    registerShortcut(0x74, false, false, false, [this] {
        if (view)
            view->reload();
    });
    registerShortcut(0x49, true, true, false, [this] {
        if (infoOverlay)
            infoOverlay->toggle();
    });

    // Both flags are read when the callback runs, not now: a session that is ending is left alone,
    // and a tiled window is not forced back to full screen.
    desktopPin = platform::pinToEveryDesktop(windowHandle(), [this] {
        if (!closeAllowed)
            takeScreenBack(!tiled);
    });

    securityLog.logEvent(EventType::SecureSessionStarted);
    // Keys the window manager holds still reach it; the other defences have to cover them.
    for (const std::string &combination : keyboardHookUnavailableCombinations(keyboardHook))
        securityLog.logEvent(EventType::KeyboardGrabUnavailable, QString::fromStdString(combination));
    // Also marks the session as started for postFocusSession(), which sends nothing while this
    // time is invalid.
    sessionStartedAt = QDateTime::currentDateTimeUtc();

    scanTimer.start(config.scanIntervalMs);
    if (config.enableWatermark) {
        watermarkTimer.start(config.watermarkRefreshMs);
        // Both clocks advance each second; one repaint for the two costs half as much.
        if (focusOverlay)
            focusOverlay->restartTick();
    }

    if (config.enableExamLockdown && !config.examStatusToken.isEmpty()) {
        connect(&examPollTimer, &QTimer::timeout, this, &MainWindow::pollExamStatus);
        examPollTimer.start(config.examPollIntervalMs);
        // The timer first fires after a full interval, so one poll is made at once to learn the
        // exam state early.
        pollExamStatus();
    }

    if (!config.trackerApiToken.isEmpty()) {
        connect(&problemPollTimer, &QTimer::timeout, this, &MainWindow::pollCurrentProblem);
        problemPollTimer.start(4000);
    }

    // Stored settings are read only when remembering is switched on; otherwise the choice gets an
    // empty string.
    const QString storedLastUrl = config.rememberLastUrl ? storedsettings::lastUrl() : QString();
    const QUrl firstPage =
        chooseFirstPage(config.startUrl, config.allowedHosts, config.rememberLastUrl, storedLastUrl);
    // Taken from the chosen page, not from config.startUrl, so the report names what was really
    // requested first.
    urlAtStart = firstPage.toString();
    view->load(firstPage);

    if (updateChecker) {
        // The first check waits four seconds, and the timer then repeats it every 21600000 ms,
        // which is six hours.
        QTimer::singleShot(4000, updateChecker, &UpdateChecker::check);
        connect(&updateTimer, &QTimer::timeout, updateChecker, &UpdateChecker::check);
        updateTimer.start(21600000);
    }
    return true;
}
