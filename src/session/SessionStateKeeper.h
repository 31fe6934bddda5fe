#pragma once

#include "core/SessionState.h"

#include <QObject>
#include <QString>

#include <optional>

// The session's end of the state its supervisor keeps across restarts: read once at the start,
// written before each change shows, so a process killed at any moment is resumed as it was seen.
class SessionStateKeeper : public QObject
{
    Q_OBJECT
public:
    explicit SessionStateKeeper(QString statePath) : path(std::move(statePath)) {}

    const QString &filePath() const { return path; }
    std::optional<SessionState> load(QString *error) const;
    void save(const SessionState &state);

private:
    QString path;
    // Said once: a state that cannot be written any more leaves the session running.
    bool writeFailureReported = false;
};
