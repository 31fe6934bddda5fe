#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

// The rules every request of the program is sent under: `send` applies a policy's transfer
// timeout, total deadline, size cap and credential rule, and the reply it hands back is the one
// place that says whether the request failed and why.
namespace network {

struct Policy
{
    // Aborts when no data moves for this long; 0 never does.
    int transferTimeoutMs = 0;
    // The transfer timeout only notices silence; a server that trickles must not hold a reply
    // open past this. 0 never cuts it off.
    int deadlineMs = 0;
    // Refused, rather than held in memory, once announced or received past this; 0 for no cap.
    qint64 maxReplyBytes = 0;
    // A bearer token only travels over HTTPS or to this machine, and a request that carries one
    // follows a redirect only within its own origin.
    bool guardCredentials = true;
};

namespace policy {
// The tracker's small JSON answers: the exam status, the session report, the info panel.
inline constexpr Policy trackerJson{8000, 8000, 8 * 1024 * 1024, true};
// LeetCode's full problem list is a few megabytes; the deadline leaves a slow line (about
// 90 KiB/s) time to bring the largest list allowed.
inline constexpr Policy problemList{10000, 180000, 16 * 1024 * 1024, true};
// The update description is a few hundred bytes, its signature a few dozen.
inline constexpr Policy updateDescription{5000, 8000, 1024 * 1024, true};
inline constexpr Policy updateSignature{5000, 8000, 4096, true};
// Streamed to disk by its asker and checked by digest: never cut off for being slow or large.
inline constexpr Policy installerDownload{0, 0, 0, true};
} // namespace policy

// The object name of the timer that ends a reply at its deadline; a child of the QNetworkReply.
inline constexpr char deadlineTimerName[] = "replyDeadline";

QString insecureCredentialsReason();
QString deadlineReason(int ms);
QString redirectReason(const QUrl &target);
QString tooLargeReason(qint64 maxBytes);

bool mayCarryCredentials(const QUrl &url);

// One request of the program. It owns its QNetworkReply: deleting it cancels a transfer still
// running, and nothing is emitted then.
class Reply : public QObject
{
    Q_OBJECT
public:
    enum class Failure
    {
        None,
        Network,  // the network library's error: refused, timed out, TLS, HTTP status, aborted
        TooLarge, // the size cap cut it
        Deadline, // the total deadline cut it
        Redirect, // a redirect would have taken its credentials to another origin
    };

    ~Reply() override;

    QNetworkReply *networkReply() const { return reply; }
    bool isFinished() const;
    // An error, or a cap or deadline that cut it. An answer that was already whole when the cap
    // came is refused all the same, although the abort left no error.
    bool failed() const;
    Failure failure() const;
    // For people: the size, deadline or redirect refusal, or the network library's own text.
    QString errorText() const;
    QNetworkReply::NetworkError error() const;
    int httpStatus() const;
    QByteArray readAll();

signals:
    void finished();

private:
    friend Reply *send(const QNetworkRequest &, const Policy &);
    friend Reply *send(const QNetworkRequest &, const Policy &, const QByteArray &);

    static Reply *start(QNetworkRequest request, const Policy &policy, const QByteArray *postBody);
    Reply(QNetworkReply *reply, const Policy &policy, QObject *parent);
    void guardRedirects(const QUrl &origin);
    void capSize();
    void armDeadline();
    void cut(Failure why);

    QPointer<QNetworkReply> reply;
    Policy policy;
    Failure cutBy = Failure::None;
    QUrl refusedRedirect;
};

// Sends a GET (or, with a body, a POST) through the program's one manager under `policy`. When
// its credentials may not travel to that URL, the reply fails on the next turn of the event loop
// without touching the network. The reply belongs to the manager until it is tied to an asker.
Reply *send(const QNetworkRequest &request, const Policy &policy);
Reply *send(const QNetworkRequest &request, const Policy &policy, const QByteArray &postBody);

// The reply lives no longer than the object that asked for it: when that object goes, a reply
// still running is cancelled and deleted without a signal reaching the asker.
void tieToAsker(Reply *reply, QObject *asker);

// The network replies of the asker's requests that still exist, in the order they were sent.
QList<QNetworkReply *> repliesOf(const QObject *asker);

// Ends every request of the asker without a signal reaching it; their replies are deleted soon.
void dropRepliesOf(QObject *asker);

} // namespace network
