#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>

class QNetworkAccessManager;

// The program's one network access manager, so connections, TLS sessions and the HTTP/2 pool are
// shared by every request instead of being opened per object. It is never configured: whatever
// a request needs (timeouts, redirect policy) is set on the request itself, by `network::send`
// (core/NetworkRequest.h), the one way the program's requests reach it.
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

} // namespace network
