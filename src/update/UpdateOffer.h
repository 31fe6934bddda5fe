#pragma once

#include "core/AppConfig.h"

#include <QString>

// How an update can reach this machine, decided once per run.
enum class InstallRoute
{
    Installer,      // the published installer is downloaded, verified and run (Windows builds)
    PackageManager, // the executable belongs to the system's package manager: it updates the program
    None,           // nothing here can run the published installer: the update is only named
};

// What the person at the screen is given when a check finds an update.
enum class UpdateOffer
{
    LogOnly, // "update_available" and nothing on screen
    Notice,  // an information box naming the version; nothing is downloaded
    Prompt,  // the question whose Yes downloads, verifies and runs the installer
};

// The operator's policy decides whether the candidate is asked at all; the route decides whether
// there is anything to ask. A check asked for by hand always gets an answer on screen.
UpdateOffer updateOffer(UpdatePolicy policy, InstallRoute route, bool manuallyRequested);

// The detail of "update_available": the version, and where the package manager owns the program,
// how it is to be updated.
QString updateAvailableDetail(const QString &version, InstallRoute route, const QString &package);

// The notice's text (`notes` may be empty).
QString updateNoticeText(const QString &version, const QString &notes, InstallRoute route,
                         const QString &package);

// The question's text (`notes` may be empty); both filled in one pass, so a "%1" inside the notes
// stays as written.
QString updatePromptText(const QString &version, const QString &notes);
