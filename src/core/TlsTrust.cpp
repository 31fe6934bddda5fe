#include "core/TlsTrust.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <stdexcept>

QList<QSslCertificate> readTrustedCaCertificates(const QStringList &pemPaths)
{
    QList<QSslCertificate> added;
    for (const QString &path : pemPaths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("Cannot read trusted CA certificate: %1").arg(path).toStdString());
        const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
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
    if (added.isEmpty())
        return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> roots = configuration.caCertificates();
    roots += added;
    configuration.setCaCertificates(roots);
    QSslConfiguration::setDefaultConfiguration(configuration);
}
