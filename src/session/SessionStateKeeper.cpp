/*
 * Loads and saves the session state at one fixed path, warning only about the first failed save.
 */
#include "session/SessionStateKeeper.h"

#include <QtGlobal>

std::optional<SessionState> SessionStateKeeper::load(QString *error) const
{
    return sessionstate::readFile(path, error);
}

void SessionStateKeeper::save(const SessionState &state)
{
    QString error;
    // The write comes first in the condition, so later saves are still attempted after a failure;
    // only the warning is suppressed.
    if (sessionstate::writeFile(path, state, &error) || writeFailureReported)
        return;
    writeFailureReported = true;
    qWarning("The session's state could not be saved: %s", qPrintable(error));
}
