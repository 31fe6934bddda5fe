#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "core/AppConfig.h"
#include "update/UpdateOffer.h"

#include <memory>
#include <optional>

class ExamLock;
class InstallerDownload;
class QWidget;
class SecurityEventLog;
class UpdateChecker;
class UpdateSignatureKey;

// The self-update: checks (by hand, shortly after the start and every six hours), the prompt, the
// installer's download and its launch. Boxes are modal on `boxParent`.
class UpdateFlow : public QObject
{
    Q_OBJECT
public:
    // `signingKey` is the key loaded at startup; with a key file configured and no key handed over,
    // every description is refused.
    UpdateFlow(const AppConfig &config, const ExamLock &examLock, QWidget *boxParent, SecurityEventLog &log,
               std::shared_ptr<const UpdateSignatureKey> signingKey);

    // The first automatic check a few seconds after the start, then the periodic one.
    void start();
    // A check asked for by hand reports every outcome in a box; an automatic one only offers an
    // update. By hand with checking turned off, a box says so.
    void checkForUpdates(bool manuallyRequested);
    // A check still waiting would otherwise report into the log after the end.
    void shutDown();

    void startDownload(const QUrl &downloadUrl, const QString &version, const QString &sha256);

    // Windows builds run the installer; elsewhere the package manager or the administrator updates
    // the program. Decided the first time an update is found, unless set before.
    InstallRoute installRoute();
    void setInstallRoute(InstallRoute route, const QString &package = QString());

    // Null when update checking is turned off.
    UpdateChecker *checker() const { return updateChecker; }

    // Test hooks
    bool manualCheckPending() const { return manualUpdateCheck; }
    const QTimer &timer() const { return updateTimer; }

signals:
    void trayMessage(const QString &title, const QString &text);
    // The installer runs and will restart the program: the session may close without its summary.
    void installLaunched();

private:
    void onUpdateAvailable(const QString &newVersion, const QUrl &downloadUrl, const QString &sha256,
                           const QString &notes);
    void onUpToDate();
    void onUpdateCheckFailed(const QString &reason);
    void finishUpdateDownload(InstallerDownload *download);
    void showFailure(const QString &text);
    // Called only for an answer to a check asked for by hand; clears the flag.
    bool takeManualCheck();

    const ExamLock &examLock;
    UpdatePolicy policy;
    std::optional<InstallRoute> route;
    // The owning package with the PackageManager route.
    QString routePackage;
    QWidget *boxParent;
    SecurityEventLog &securityLog;
    UpdateChecker *updateChecker = nullptr;
    QTimer updateTimer;
    bool manualUpdateCheck = false;
    // The download in flight, if any; a second one is refused while it runs.
    QPointer<InstallerDownload> updateDownload;
};
