/*
 * Chooses how an available update is made known and words the texts for it. updateOffer is a chain
 * of tests in which the first match wins, so their order is part of the rule.
 * updateAvailableDetail and updateNoticeText word their result by the same route. Nothing is
 * stored between calls.
 */
#include "update/UpdateOffer.h"

UpdateOffer updateOffer(UpdatePolicy policy, InstallRoute route, bool manuallyRequested)
{
    if (policy == UpdatePolicy::Off)
        return UpdateOffer::LogOnly;
    // Needs both the policy and a route that can install. The Prompt policy with PackageManager
    // falls through, to Notice when asked for by hand and to LogOnly otherwise.
    if (policy == UpdatePolicy::Prompt && route == InstallRoute::Installer)
        return UpdateOffer::Prompt;
    if (manuallyRequested)
        return UpdateOffer::Notice;
    // Where nothing can be installed, "prompt" still tells the person at the screen.
    if (policy == UpdatePolicy::Prompt && route == InstallRoute::None)
        return UpdateOffer::Notice;
    // A package-managed machine is updated by its administrator, who reads the log.
    return UpdateOffer::LogOnly;
}

QString updateAvailableDetail(const QString &version, InstallRoute route, const QString &package)
{
    if (route != InstallRoute::PackageManager)
        return version;
    return QStringLiteral("%1; install it through the package manager (package %2)").arg(version, package);
}

namespace {

QString withNotes(const QString &version, const QString &notes)
{
    return notes.isEmpty() ? QStringLiteral("Version %1 is available.").arg(version)
                           : QStringLiteral("Version %1 is available:\n\n%2\n\n").arg(version, notes);
}

} // namespace

QString updateNoticeText(const QString &version, const QString &notes, InstallRoute route,
                         const QString &package)
{
    QString text = withNotes(version, notes);
    // withNotes ends in a blank line after notes but in a full stop without them, so the space is
    // needed only then.
    if (notes.isEmpty())
        text += QLatin1Char(' ');
    // The package is filled into its own sentence before that is appended, so a "%1" in the notes
    // is left alone.
    if (route == InstallRoute::PackageManager)
        return text + QStringLiteral("It is installed through the system's package manager (package %1).")
                          .arg(package);
    if (route == InstallRoute::None)
        return text + QStringLiteral("This system cannot run the published installer; the administrator "
                                     "installs the update.");
    return text + QStringLiteral("The administrator installs updates on this machine.");
}

QString updatePromptText(const QString &version, const QString &notes)
{
    const QString tail = QStringLiteral("Update now? The app will close and reopen automatically.");
    return notes.isEmpty() ? QStringLiteral("Version %1 is available. %2").arg(version, tail)
                           : QStringLiteral("Version %1 is available:\n\n%2\n\n%3").arg(version, notes, tail);
}
