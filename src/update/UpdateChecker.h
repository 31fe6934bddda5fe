#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class UpdateSignatureKey;
namespace network {
class Reply;
struct Policy;
} // namespace network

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

    // With a key, every description must come with `<updateUrl>.sig` (base64 of a DER ECDSA/SHA-256
    // signature over its exact bytes) that verifies with it; a key that did not load refuses all.
    void setSigningKey(std::shared_ptr<const UpdateSignatureKey> key);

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
    network::Reply *send(const QUrl &url, const network::Policy &policy);
    // The reply's failure text, or empty when it brought a body within its limit.
    static QString replyFailure(const network::Reply *reply, const QString &tooLargeText);
    void evaluate(network::Reply *reply);
    void evaluateSignature(network::Reply *reply, const QByteArray &description);
    void judge(const QByteArray &description);

    QString currentVersion;
    QUrl updateUrl;
    bool stopped = false;
    std::shared_ptr<const UpdateSignatureKey> signingKey;
};

// Reads and parses the PEM file named by `updateSigningKey` at startup, for the session's checker.
// Throws std::runtime_error with the text to show when it cannot be read or holds no ECDSA P-256
// public key.
std::shared_ptr<const UpdateSignatureKey> loadUpdateSigningKey(const QString &path);
