#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

// The program's one network access manager, so connections, TLS sessions and the HTTP/2 pool are
// shared by every request instead of being opened per object. It is never configured: whatever
// a request needs (timeouts, redirect policy) is set on the request itself.
namespace network {

// What the program's own requests call themselves: "Veltrana/<version> (<system>)". The manager
// sets it on every request it sends, so a server can tell this client and its version apart from
// the web view (which keeps the engine's own) and from other clients.
QByteArray userAgent();

// Created on first use and deleted while the application object still exists; GUI thread only.
QNetworkAccessManager &manager();

// Certificates the program's own requests trust beside the system roots. Reading those roots
// takes a few milliseconds the first page does not need, so they are added when the manager is
// first asked for, before any request of the program is made.
void trustBeforeFirstRequest(QList<QSslCertificate> certificates);

// The reply stays the manager's child (so what is in flight is counted in one place) but lives no
// longer than the object that asked for it: when that object goes, a reply still running is
// cancelled and deleted without a signal reaching the asker.
void tieToAsker(QNetworkReply *reply, QObject *asker);

// The replies tied to the asker that still exist, in the order they were sent.
QList<QNetworkReply *> repliesOf(const QObject *asker);

} // namespace network
