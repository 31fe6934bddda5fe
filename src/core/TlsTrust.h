#pragma once

#include <QStringList>

// Adds the certificates of each PEM file to the default TLS configuration, beside the system
// roots. An unreadable file, or one without a certificate, throws std::runtime_error naming it.
void installTrustedCaCertificates(const QStringList &pemPaths);
