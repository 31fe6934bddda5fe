#include "update/UpdateChecker.h"

UpdateChecker::UpdateChecker(const QString &currentVersion, const QUrl &updateUrl, QObject *parent)
    : QObject(parent), currentVersion(currentVersion), updateUrl(updateUrl)
{
}

void UpdateChecker::check() {}
