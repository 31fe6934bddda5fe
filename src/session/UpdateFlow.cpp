#include "session/UpdateFlow.h"
#include "session/ExamLock.h"
#include "session/SessionBox.h"

#include "core/AppConfig.h"
#include "core/SecurityEventLog.h"
#include "update/InstallerDownload.h"
#include "update/PackageOwnership.h"
#include "update/SignatureKey.h"
#include "update/UpdateChecker.h"

#include <QMessageBox>
#include <QStandardPaths>

namespace {

// Version, notes and error texts come from the network or the system: never rendered as markup.
QMessageBox::StandardButton showUpdateBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                          const QString &text,
                                          QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    return showSessionBox(parent, icon, title, text, buttons, Qt::PlainText);
}

constexpr int firstCheckDelayMs = 4000;
// 6 h x 60 min x 60 s x 1000 ms = 21,600,000, well within an int.
constexpr int checkIntervalMs = 21600000;

} // namespace

UpdateFlow::UpdateFlow(const AppConfig &config, const ExamLock &lock, QWidget *parentWindow,
                       SecurityEventLog &log, std::shared_ptr<const UpdateSignatureKey> signingKey)
    : QObject(nullptr), examLock(lock), policy(config.updatePolicy), boxParent(parentWindow), securityLog(log)
{
    if (!updateChecksOn(config))
        return;
    updateChecker = new UpdateChecker(QStringLiteral(VELTRANA_VERSION), config.updateCheckUrl, this);
    connect(updateChecker, &UpdateChecker::updateAvailable, this, &UpdateFlow::onUpdateAvailable);
    connect(updateChecker, &UpdateChecker::upToDate, this, &UpdateFlow::onUpToDate);
    connect(updateChecker, &UpdateChecker::checkFailed, this, &UpdateFlow::onUpdateCheckFailed);
    connect(&updateTimer, &QTimer::timeout, updateChecker, &UpdateChecker::check);
    if (!config.updateSigningKeyPath.isEmpty()) {
        // An unloaded key refuses every description.
        if (!signingKey)
            signingKey = std::make_shared<UpdateSignatureKey>();
        updateChecker->setSigningKey(std::move(signingKey));
    }
}

void UpdateFlow::start()
{
    if (!updateChecker)
        return;
    // The checker is the context object, so a shot still pending when it is destroyed never fires.
    QTimer::singleShot(firstCheckDelayMs, updateChecker, &UpdateChecker::check);
    updateTimer.start(checkIntervalMs);
}

void UpdateFlow::checkForUpdates(bool manuallyRequested)
{
    if (updateChecker) {
        // Set before check(), so even an immediate answer finds it. It is only ever raised here:
        // an automatic call must not take away the box that an earlier request by hand is still
        // waiting for.
        if (manuallyRequested)
            manualUpdateCheck = true;
        updateChecker->check();
        return;
    }
    if (manuallyRequested)
        showUpdateBox(boxParent, QMessageBox::Information, QStringLiteral("Check for updates"),
                      QStringLiteral("Update checking is turned off in this build's configuration."));
}

void UpdateFlow::shutDown()
{
    updateTimer.stop();
    if (updateChecker)
        updateChecker->shutDown();
}

InstallRoute UpdateFlow::installRoute()
{
    if (!route) {
#ifdef Q_OS_WIN
        route = InstallRoute::Installer;
#else
        // The published installer is a Windows program; a package's own files are the package
        // manager's to replace.
        routePackage = packages::dpkgOwner(packages::dpkgAdminDir(), packages::executablePaths());
        route = routePackage.isEmpty() ? InstallRoute::None : InstallRoute::PackageManager;
#endif
    }
    return *route;
}

void UpdateFlow::setInstallRoute(InstallRoute installRoute, const QString &package)
{
    route = installRoute;
    routePackage = package;
}

// Reads and clears in one step, so one request by hand opens at most one result box and later
// automatic checks stay quiet.
bool UpdateFlow::takeManualCheck()
{
    const bool manual = manualUpdateCheck;
    manualUpdateCheck = false;
    return manual;
}

void UpdateFlow::onUpdateAvailable(const QString &newVersion, const QUrl &downloadUrl, const QString &sha256,
                                   const QString &notes)
{
    const bool manual = takeManualCheck();
    const InstallRoute installVia = installRoute();
    securityLog.logEvent(EventType::UpdateAvailable,
                         updateAvailableDetail(newVersion, installVia, routePackage));
    const UpdateOffer offer = updateOffer(policy, installVia, manual);
    if (offer == UpdateOffer::LogOnly)
        return;
    if (examLock.isLocked()) {
        // Nothing is remembered: a later check offers it again once the exam is over.
        securityLog.logEvent(EventType::UpdatePromptDeferredExamActive, newVersion);
        return;
    }
    if (offer == UpdateOffer::Notice) {
        showUpdateBox(boxParent, QMessageBox::Information, QStringLiteral("Update available"),
                      updateNoticeText(newVersion, notes, installVia, routePackage));
        return;
    }

    const QMessageBox::StandardButton answer =
        showUpdateBox(boxParent, QMessageBox::Question, QStringLiteral("Update available"),
                      updatePromptText(newVersion, notes), QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes && downloadUrl.isValid())
        startDownload(downloadUrl, newVersion, sha256);
}

void UpdateFlow::onUpToDate()
{
    securityLog.logEvent(EventType::UpdateCheckUpToDate);
    if (!takeManualCheck())
        return;
    showUpdateBox(boxParent, QMessageBox::Information, QStringLiteral("Check for updates"),
                  QStringLiteral("You're on the latest version (%1).").arg(QStringLiteral(VELTRANA_VERSION)));
}

void UpdateFlow::onUpdateCheckFailed(const QString &reason)
{
    securityLog.logEvent(EventType::UpdateCheckFailed, reason);
    if (!takeManualCheck())
        return;
    showUpdateBox(boxParent, QMessageBox::Warning, QStringLiteral("Check for updates"),
                  QStringLiteral("Couldn't check for updates: %1").arg(reason));
}

void UpdateFlow::showFailure(const QString &text)
{
    showUpdateBox(boxParent, QMessageBox::Warning, QStringLiteral("Update failed"), text);
}

void UpdateFlow::startDownload(const QUrl &downloadUrl, const QString &version, const QString &sha256)
{
    if (examLock.isLocked())
        return;
    // Only where the installer can run: nothing else is ever downloaded to be started.
    if (installRoute() != InstallRoute::Installer)
        return;
    // Two downloads would end in two installers racing each other.
    if (updateDownload)
        return;

    // The version names the file; anything but a plain token could lead the path elsewhere.
    if (!InstallerDownload::isPlainVersionToken(version)) {
        securityLog.logEvent(EventType::UpdateDownloadFailed, QStringLiteral("invalid version"));
        showFailure(QStringLiteral("Couldn't prepare a location to download the update."));
        return;
    }

    auto *download = new InstallerDownload(version, sha256, this);
    if (!download->openTarget(QStandardPaths::writableLocation(QStandardPaths::TempLocation))) {
        securityLog.logEvent(EventType::UpdateDownloadFailed, QStringLiteral("could not open temp file"));
        download->deleteLater();
        showFailure(QStringLiteral("Couldn't prepare a location to download the update."));
        return;
    }
    updateDownload = download;

    emit trayMessage(QStringLiteral("Downloading update"),
                     QStringLiteral("Version %1 is downloading in the background.").arg(version));
    securityLog.logEvent(EventType::UpdateDownloadStarted, version);
    // Queued: the verdict and its boxes run after the reply's own signal handling has unwound.
    connect(
        download, &InstallerDownload::finished, this, [this, download] { finishUpdateDownload(download); },
        Qt::QueuedConnection);
    download->start(downloadUrl);
}

void UpdateFlow::finishUpdateDownload(InstallerDownload *download)
{
    // Released before any box below opens: a modal box runs its own event loop, and a retry
    // requested from there would otherwise be turned away.
    if (updateDownload == download)
        updateDownload = nullptr;
    const InstallerDownload::Outcome outcome = download->finish();
    // Deletion waits until control is back in the event loop, so the download can still be used
    // down to the end of this method.
    download->deleteLater();
    const QString version = download->version();

    switch (outcome) {
    case InstallerDownload::Outcome::WriteFailed:
    case InstallerDownload::Outcome::NetworkFailed:
        securityLog.logEvent(EventType::UpdateDownloadFailed, download->errorText());
        showFailure(QStringLiteral("Couldn't download the update: %1\n\nYou can try again later.")
                        .arg(download->errorText()));
        return;
    // Also the outcome when no digest was expected or none could be computed, so an update
    // description without a checksum never leads to a launch.
    case InstallerDownload::Outcome::ChecksumMismatch:
        securityLog.logEvent(EventType::UpdateChecksumMismatch, version);
        showFailure(
            QStringLiteral("The downloaded update didn't match its expected checksum and was discarded "
                           "for safety. You can try again later."));
        return;
    case InstallerDownload::Outcome::Verified:
        break;
    }

    securityLog.logEvent(EventType::UpdateDownloadFinished, version);
    // A verified file outlives its download object, which is why the box can point to the path
    // after a failed launch.
    if (!download->launch()) {
        securityLog.logEvent(EventType::UpdateInstallLaunchFailed, download->path());
        showFailure(QStringLiteral("Downloaded the update but couldn't launch the installer. You can run it "
                                   "yourself from:\n%1")
                        .arg(download->path()));
        return;
    }
    securityLog.logEvent(EventType::UpdateInstallLaunched, version);
    emit installLaunched();
    emit trayMessage(QStringLiteral("Installing update"),
                     QStringLiteral("Version %1 is installing - the app will close and reopen automatically.")
                         .arg(version));
}
