#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Numeric, part by part: "2.5.10" is newer than "2.5.3"; a part that is not a decimal integer
// ("3-beta", "v2", an empty part) counts as 0, and a missing part as 0, so "2.5.3.0" equals "2.5.3".
bool isNewerVersion(const QString &candidate, const QString &current);

// Fetches the update description and reports through exactly one signal per check, when that
// check's reply has finished; overlapping checks each report in the order they finish. It never
// downloads or installs anything itself.
class UpdateChecker : public QObject
{
    Q_OBJECT
public:
    UpdateChecker(const QString &currentVersion, const QUrl &updateUrl, QObject *parent);

    // The description is a few hundred bytes; anything past this is not an update description.
    static constexpr qint64 maxDescriptionBytes = 1024 * 1024;
    static constexpr int transferTimeoutMs = 5000;
    static constexpr int abortAfterMs = 8000;

public slots:
    // Sends the request and returns; the outcome arrives later (an unusable URL fails at once).
    void check();
    // For the end of the session: drops every check still waiting and ignores later calls of
    // check, all without a signal.
    void shutDown();

signals:
    void updateAvailable(const QString &newVersion, const QUrl &downloadUrl, const QString &sha256,
                         const QString &notes);
    void upToDate();
    void checkFailed(const QString &reason);

private:
    void evaluate(QNetworkReply *reply);

    QString currentVersion;
    QUrl updateUrl;
    QNetworkAccessManager *network = nullptr;
    bool stopped = false;
};
