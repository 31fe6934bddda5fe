/*
 * Reads extra CA certificates from PEM files and appends them to Qt's default TLS configuration.
 * Reading and adding are separate steps: every file is read before the configuration changes, so
 * one bad file throws and leaves the defaults as they were.
 */
#include "core/TlsTrust.h"

#include "core/BoundedFile.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <stdexcept>

QList<QSslCertificate> readTrustedCaCertificates(const QStringList &pemPaths)
{
    QList<QSslCertificate> added;
    for (const QString &path : pemPaths) {
        const BoundedRead read = readRegularFile(path);
        if (read.status != BoundedRead::Ok)
            throw std::runtime_error(
                boundedReadError(read, QStringLiteral("Trusted CA certificate"),
                                 QStringLiteral("Cannot read trusted CA certificate: %1").arg(path), path)
                    .toStdString());
        const QList<QSslCertificate> certificates = QSslCertificate::fromData(read.bytes, QSsl::Pem);
        // fromData reports no error for content it cannot use; an empty list is the only sign.
        if (certificates.isEmpty())
            throw std::runtime_error(
                QStringLiteral("No certificate found in trusted CA file: %1").arg(path).toStdString());
        added += certificates;
    }
    return added;
}

void installTrustedCaCertificates(const QStringList &pemPaths)
{
    if (pemPaths.isEmpty())
        return;
    addTrustedCaCertificates(readTrustedCaCertificates(pemPaths));
}

void addTrustedCaCertificates(const QList<QSslCertificate> &added)
{
    // Spares the cost of loading the system roots when there is nothing to add.
    if (added.isEmpty())
        return;
    // This is a copy: the roots take effect only through setDefaultConfiguration below.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> roots = configuration.caCertificates();
    roots += added;
    configuration.setCaCertificates(roots);
    QSslConfiguration::setDefaultConfiguration(configuration);
}
