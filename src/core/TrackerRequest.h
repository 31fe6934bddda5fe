#pragma once

#include "core/NetworkAccess.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// The one shape of every request to the tracker and its neighbours: raw bearer header,
// 8000 ms transfer timeout and the same total deadline, no redirect that takes the token to
// another origin, and success judged only from the reply's error state.
namespace tracker {

constexpr int transferTimeoutMs = 8000;
// The transfer timeout only notices silence; a server that trickles must not hold a reply open.
constexpr int deadlineMs = 8000;
// Answers are small JSON documents; anything bigger is refused rather than held in memory.
constexpr qint64 maxReplyBytes = 8 * 1024 * 1024;

QString insecureCredentialsReason();
QString deadlineReason(int ms);
QString redirectReason(const QUrl &target);

QNetworkRequest makeRequest(const QUrl &url, const QString &token);

// A bearer token only travels over HTTPS or to this machine.
bool mayCarryCredentials(const QUrl &url);

// Sends the request, or, when its credentials may not travel to that URL, hands back a reply
// that fails on the next turn of the event loop without touching the network. A request with
// credentials follows a redirect only within its own origin; any other redirect fails the reply.
// Every reply is aborted once `deadlineMs` have passed.
QNetworkReply *get(QNetworkAccessManager &manager, const QNetworkRequest &request);
QNetworkReply *post(QNetworkAccessManager &manager, const QNetworkRequest &request, const QByteArray &body);

// Not JSON, or JSON that is not an object, gives an empty object.
QJsonObject replyObject(const QByteArray &body);

// Aborts the reply once its announced or received size passes `maxBytes`; errorText then says so.
void capReplySize(QNetworkReply *reply, qint64 maxBytes);

// Aborts the reply if it has not finished `ms` after this call; errorText then says so.
void armDeadline(QNetworkReply *reply, int ms);

// The reply's error for people: the size, deadline or redirect refusal above, or the network
// library's own text.
QString errorText(const QNetworkReply *reply);

// Whether the reply is a failure: an error, or a size cap or deadline that cut it. An answer that
// was already whole when the cap came is refused all the same, although the abort left no error.
bool failed(const QNetworkReply *reply);

} // namespace tracker

// A reply that never reached the network and fails with a fixed reason.
class RefusedReply : public QNetworkReply
{
    Q_OBJECT
public:
    RefusedReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation,
                 const QString &reason, QObject *parent);
    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};
