#pragma once

#include <QList>
#include <QSslCertificate>
#include <QStringList>

// Adds the certificates of each PEM file to the default TLS configuration, beside the system
// roots. An unreadable file, or one without a certificate, throws std::runtime_error naming it.
void installTrustedCaCertificates(const QStringList &pemPaths);

// The certificates of each PEM file, in order; throws like installTrustedCaCertificates.
QList<QSslCertificate> readTrustedCaCertificates(const QStringList &pemPaths);

// Adds read certificates to the default TLS configuration, beside the system roots (which this
// reads: a few milliseconds).
void addTrustedCaCertificates(const QList<QSslCertificate> &certificates);
