// Streams a large installer from the demo tracker (its own process) through InstallerDownload and
// compares the time with curl piped into sha256sum on the same file, in the same run. Reports
// this process's peak memory for each size; fails when it grows with the size of the file.
#include "core/TlsTrust.h"
#include "TestSupport.h"
#include "update/InstallerDownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>

namespace {

// Picks one line out of the kernel's status report by its prefix, so the name has to be passed
// with its colon. For "VmRSS:    1234 kB" the rest is trimmed to "1234 kB" and cut at the first
// space, giving 1234. The result is -1 when the report cannot be opened or has no such line.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Resets the kernel's peak-RSS mark so each size is measured on its own.
bool resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// Turns one GET into a blocking call by running a local event loop until the reply finishes. An
// error is only printed; the caller still gets whatever body arrived.
QByteArray fetch(QNetworkAccessManager &manager, const QUrl &url)
{
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError)
        std::fprintf(stderr, "bench: %s: %s\n", qPrintable(url.toString()), qPrintable(reply->errorString()));
    delete reply;
    return body;
}

// Figures for one installer size. Times are kept in seconds and turned into rates only when the
// table is printed.
struct Measurement
{
    qint64 bytes = 0;
    bool verified = false;
    double programSeconds = 0;
    double curlSeconds = 0;
    bool curlDigestMatches = false;
    qint64 peakKiB = 0;
    qint64 baselineKiB = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    installTrustedCaCertificates({testsupport::caCertificatePath()});

    QTemporaryDir work;
    const QString readyFile = work.filePath(QStringLiteral("port"));
    QProcess server;
    // The peak read later covers this process alone, so the server's own buffers stay out of the
    // figure as long as it runs separately.
    const QString base = testsupport::startDemoTrackerProcess(server, readyFile);
    if (base.isEmpty()) {
        std::fprintf(stderr, "bench: demo tracker did not start\n");
        return 1;
    }

    QNetworkAccessManager manager;
    QList<Measurement> results;
    // Smallest first: the growth check at the end subtracts the first peak from the second and
    // runs only with exactly two results.
    const QList<qint64> sizes{128ll * 1024 * 1024, 512ll * 1024 * 1024};
    for (const qint64 size : sizes) {
        Measurement m;
        m.bytes = size;
        // The size is switched before the description is read, so the digest and address taken
        // from it belong to the file about to be downloaded.
        QUrl control(base + QStringLiteral("/__control/set"));
        control.setQuery(QStringLiteral("installerPadding=%1").arg(size));
        fetch(manager, control);
        const QJsonObject info =
            QJsonDocument::fromJson(fetch(manager, QUrl(base + QStringLiteral("/veltrana/version.json"))))
                .object();
        const QString digest = info.value(QStringLiteral("sha256")).toString();
        const QUrl url(info.value(QStringLiteral("url")).toString());

        // Events left over from the two fetches are handled first, so that their work does not
        // fall into the measured stretch.
        QCoreApplication::processEvents();
        resetPeak();
        m.baselineKiB = statusKiB("VmRSS:");
        QElapsedTimer timer;
        // The program's time covers opening the target, the transfer and the verdict of finish().
        timer.start();
        {
            InstallerDownload download(QStringLiteral("2.6.0"), digest, nullptr);
            if (!download.openTarget(QStandardPaths::writableLocation(QStandardPaths::TempLocation))) {
                std::fprintf(stderr, "bench: cannot open the target\n");
                return 1;
            }
            QEventLoop loop;
            QObject::connect(&download, &InstallerDownload::finished, &loop, &QEventLoop::quit);
            download.start(url);
            loop.exec();
            m.verified = download.finish() == InstallerDownload::Outcome::Verified;
            m.programSeconds = timer.nsecsElapsed() / 1e9;
            m.peakKiB = statusKiB("VmHWM:");
            // The file goes first because rmdir removes only an empty directory.
            QFile::remove(download.path());
            QDir().rmdir(QFileInfo(download.path()).absolutePath());
        }

        QProcess curl;
        timer.restart();
        // "sh" fills $0, so the CA path becomes $1 and the address $2. Passed this way, neither is
        // parsed as shell text.
        curl.start(QStringLiteral("sh"),
                   {QStringLiteral("-c"), QStringLiteral("curl -sS --cacert \"$1\" \"$2\" | sha256sum"),
                    QStringLiteral("sh"), testsupport::caCertificatePath(), url.toString()});
        // Ten minutes, because the default of 30 seconds could cut off the larger file.
        curl.waitForFinished(600000);
        m.curlSeconds = timer.nsecsElapsed() / 1e9;
        // sha256sum prints the digest followed by the input's name, hence the comparison of the
        // beginning only.
        m.curlDigestMatches = curl.readAllStandardOutput().startsWith(digest.toLatin1());
        results.append(m);
    }
    server.terminate();
    server.waitForFinished(5000);

    bool ok = true;
    std::printf("%-10s %-9s %14s %14s %12s %12s\n", "size", "verified", "program MiB/s", "curl MiB/s",
                "peak RSS", "rss before");
    for (const Measurement &m : results) {
        // 134217728 bytes give 128 MiB; a run of 2 seconds would then print as 64.0 MiB/s.
        const double mib = double(m.bytes) / (1024 * 1024);
        std::printf("%6.0f MiB %-9s %14.1f %14.1f %8lld MiB %8lld MiB\n", mib, m.verified ? "yes" : "NO",
                    mib / m.programSeconds, mib / m.curlSeconds, m.peakKiB / 1024, m.baselineKiB / 1024);
        ok = ok && m.verified && m.curlDigestMatches;
        if (!m.curlDigestMatches)
            std::printf("  curl | sha256sum disagrees with the description's digest\n");
    }
    if (results.size() == 2) {
        // Peaks of 60000 and 70000 KiB give a growth of 10000, below the limit of 32768. Holding
        // the whole file in memory would add about 384 MiB between the two sizes and go far beyond
        // it.
        const qint64 growthKiB = results.at(1).peakKiB - results.at(0).peakKiB;
        std::printf("peak growth from 128 MiB to 512 MiB: %lld KiB\n", growthKiB);
        // A quadrupled file may not cost memory in proportion; a few buffers' worth is noise.
        if (growthKiB > 32 * 1024) {
            std::printf("FAIL: memory grows with the size of the download\n");
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
