// Runs the program's own installer download once: asks the update server for its description (not
// timed), then streams the installer to disk while hashing it and checks the digest (timed).
// Prints one JSON object. Usage: bench-download CA_PEM BASE_URL TEMP_ROOT
#include "core/TlsTrust.h"
#include "update/InstallerDownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: bench-download CA_PEM BASE_URL TEMP_ROOT\n");
        return 2;
    }
    // Comes before the first request, so that the connections to the update server can already be
    // checked against this CA.
    installTrustedCaCertificates({arguments.at(1)});

    QNetworkAccessManager network;
    QNetworkReply *describe =
        network.get(QNetworkRequest(QUrl(arguments.at(2) + QStringLiteral("/veltrana/version.json"))));
    QEventLoop loop;
    // The same loop serves both waits. Each finished signal is connected before exec(), and quit()
    // ends the wait.
    QObject::connect(describe, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // A body that is not a JSON object parses to an empty one, which the isEmpty() test below
    // turns into an error.
    const QJsonObject info = QJsonDocument::fromJson(describe->readAll()).object();
    // Deletion waits for the next event loop run, so error() and errorString() can still be read
    // below.
    describe->deleteLater();
    if (describe->error() != QNetworkReply::NoError || info.isEmpty()) {
        std::fprintf(stderr, "bench-download: no update description: %s\n",
                     qPrintable(describe->errorString()));
        return 1;
    }

    // The timed span runs from here, through creating the target, streaming and hashing, to the
    // outcome from finish(). The size lookup and the clean-up fall outside it.
    QElapsedTimer clock;
    clock.start();
    InstallerDownload download(info.value(QStringLiteral("version")).toString(),
                               info.value(QStringLiteral("sha256")).toString(), nullptr);
    if (!download.openTarget(arguments.at(3))) {
        std::fprintf(stderr, "bench-download: cannot create the target under %s\n",
                     qPrintable(arguments.at(3)));
        return 1;
    }
    QObject::connect(&download, &InstallerDownload::finished, &loop, &QEventLoop::quit);
    download.start(QUrl(info.value(QStringLiteral("url")).toString()));
    loop.exec();
    const InstallerDownload::Outcome outcome = download.finish();
    const qint64 elapsedNs = clock.nsecsElapsed();

    const bool verified = outcome == InstallerDownload::Outcome::Verified;
    // The size is read before the file is removed below. A download that was not verified reports
    // 0 bytes.
    const qint64 bytes = verified ? QFileInfo(download.path()).size() : 0;
    if (verified) {
        QFile::remove(download.path());
        // rmdir() removes only an empty directory, so the installer has to go first.
        QDir().rmdir(QFileInfo(download.path()).absolutePath());
    }
    QJsonObject result;
    result.insert(QStringLiteral("verified"), verified);
    result.insert(QStringLiteral("error"), download.errorText());
    result.insert(QStringLiteral("bytes"), double(bytes));
    result.insert(QStringLiteral("seconds"), double(elapsedNs) / 1e9);
    result.insert(QStringLiteral("sha256"), QString::fromLatin1(download.computedDigest()));
    const QByteArray line = QJsonDocument(result).toJson(QJsonDocument::Compact);
    std::printf("%s\n", line.constData());
    // A failed check still prints its JSON line, but exits with 1.
    return verified ? 0 : 1;
}
