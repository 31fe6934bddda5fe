#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// What an operator is told about a configuration file before any session runs.
namespace configcheck {

enum class Severity
{
    Error,
    Warning
};

struct Finding
{
    Severity severity;
    QString text;
    bool operator==(const Finding &other) const { return severity == other.severity && text == other.text; }
};

// Findings for the file's bytes: what the loader throws and what a started program would refuse are
// errors; what would make the session useless or unsafe is a warning. CA files are read from disk.
QList<Finding> checkBytes(const QByteArray &bytes);

// The file itself, opened as the program opens it.
QList<Finding> checkFile(const QString &path);

// 0 when there is nothing to report, 1 with any error, 4 with warnings only.
int exitCode(const QList<Finding> &findings);

// "error: …" or "warning: …".
QString formatFinding(const Finding &finding);

// Whether a session may start with this start page and host list; when not, `refusal` says why.
bool startUrlAccepted(const QUrl &startUrl, const QStringList &allowedHosts, QString *refusal);

// Every key the loader reads.
QStringList knownKeys();

// True for the reserved example names (example.com/net/org, .example, .invalid) the starter
// configuration uses until an operator puts real hosts in.
bool isPlaceholderHost(const QString &host);

} // namespace configcheck
