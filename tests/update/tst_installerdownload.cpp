/*
 * Downloads an installer from a demo server through InstallerDownload and checks the verdict, the
 * file on disk and what remains after a failure. A test sets switches in the server's state, takes
 * the digest of the served bytes with a plain fetch, and passes it to download(), which opens the
 * target, starts the transfer and collects the result. The switches that change the bytes must be
 * set before the digest is taken. The last download stays alive in a member, so a test can still
 * launch its file; init() drops it and gives the next test a clean server state and an empty
 * temporary folder.
 */
#include "core/NetworkRequest.h"
#include "core/TlsTrust.h"
#include "DemoServer.h"
#include "FileSizeLimit.h"
#include "TestSupport.h"
#include "update/InstallerDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

class InstallerDownloadTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void verifiedDownloadIsPrivateAndExact();
    void digestLetterCaseIsIgnored();
    void rejected_data();
    void rejected();
    void unusableTempLocation();
    void abandonedDownloadLeavesNothing();
    void fullDiskEndsTheDownload();
    void launchRunsTheVerifiedFileWithSwitches();
    void unlaunchableFileStays();

private:
    // A copy of what one download ended with. The outcome starts as a failure, so a run that stops
    // before finish() cannot pass for a verified one.
    struct Run
    {
        InstallerDownload::Outcome outcome = InstallerDownload::Outcome::NetworkFailed;
        QString path;
        QString error;
        QByteArray digest;
    };
    Run download(const QString &version, const QString &expectedDigest);
    QByteArray servedInstaller();
    // Lowercase hex, 64 characters. Each call fetches the installer anew, so it reflects the
    // server's state at that moment.
    QString servedDigest()
    {
        return QString::fromLatin1(
            QCryptographicHash::hash(servedInstaller(), QCryptographicHash::Sha256).toHex());
    }
    QStringList tempEntries() const;
    QUrl installerUrl() const;

    // Members are destroyed in reverse order: the download first, then the folder it writes to,
    // then the server.
    std::unique_ptr<DemoServer> server;
    std::unique_ptr<QTemporaryDir> tempRoot;
    std::unique_ptr<InstallerDownload> kept;
};

QUrl InstallerDownloadTest::installerUrl() const
{
    QUrl u = server->baseUrl();
    u.setPath(QStringLiteral("/veltrana/installer"));
    return u;
}

QByteArray InstallerDownloadTest::servedInstaller()
{
    // The whole file as served, whatever transfer scenario is set; only "unlaunchable" changes its bytes.
    const QJsonValue scenario = server->state.value(QStringLiteral("installerScenario"));
    if (scenario.toString() != QLatin1String("unlaunchable"))
        server->state.remove(QStringLiteral("installerScenario"));
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(installerUrl()));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    const QByteArray bytes = reply->readAll();
    delete reply;
    // A key that was absent reads as undefined and is not put back. A scenario such as "truncated"
    // is taken out for the fetch above and restored here, so the caller's setting survives.
    if (!scenario.isUndefined())
        server->state.insert(QStringLiteral("installerScenario"), scenario);
    return bytes;
}

// Hidden and system entries are included, so that a leftover with a dot name or an unusual type is
// also noticed.
QStringList InstallerDownloadTest::tempEntries() const
{
    return QDir(tempRoot->path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Runs one whole download in the required order: open the target, start, wait for the signal, then
// finish() for the verdict. Assigning the member destroys the previous download. Both early
// returns leave the path empty and put the place of failure in the error text.
InstallerDownloadTest::Run InstallerDownloadTest::download(const QString &version,
                                                           const QString &expectedDigest)
{
    kept = std::make_unique<InstallerDownload>(version, expectedDigest, nullptr);
    Run run;
    if (!kept->openTarget(tempRoot->path())) {
        run.error = QStringLiteral("open failed");
        return run;
    }
    QSignalSpy finished(kept.get(), &InstallerDownload::finished);
    kept->start(installerUrl());
    if (!finished.wait(30000)) {
        run.error = QStringLiteral("no finish");
        return run;
    }
    run.outcome = kept->finish();
    run.path = kept->path();
    run.error = kept->errorText();
    run.digest = kept->computedDigest();
    return run;
}

void InstallerDownloadTest::initTestCase()
{
    installTrustedCaCertificates({testsupport::caCertificatePath()});
    server = testsupport::startDemoServer();
}

void InstallerDownloadTest::init()
{
    // The old download has to go before its folder is replaced below, since replacing the folder
    // deletes it from disk.
    kept.reset();
    server->state = QJsonObject();
    server->recorded = QJsonArray();
    tempRoot = std::make_unique<QTemporaryDir>();
    QVERIFY(tempRoot->isValid());
}

void InstallerDownloadTest::verifiedDownloadIsPrivateAndExact()
{
    server->state.insert(QStringLiteral("installerPadding"), 3 * 1024 * 1024 + 17);
    const QByteArray served = servedInstaller();
    const QString digest = servedDigest();
    const Run run = download(QStringLiteral("2.6.0"), digest);
    QCOMPARE(int(run.outcome), int(InstallerDownload::Outcome::Verified));
    QCOMPARE(QString::fromLatin1(run.digest), digest);

    const QFileInfo file(run.path);
    QCOMPARE(file.fileName(), QStringLiteral("Veltrana-Setup-2.6.0.exe"));
    const QFileInfo directory(file.absolutePath());
    // The file sits two levels down: the temporary root, then a directory of its own with the
    // prefix checked below, then the installer.
    QCOMPARE(directory.absolutePath(), QFileInfo(tempRoot->path()).absoluteFilePath());
    QVERIFY(directory.fileName().startsWith(QLatin1String("veltrana-update-")));
    // The mask keeps the owner, group and other bits and drops Qt's separate bits for the current
    // user. Equality therefore also proves that group and others have no access: 0x7000 for the
    // directory, 0x6000 for the file.
    QCOMPARE(directory.permissions() & 0x7077,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(file.permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QFile written(run.path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.size(), qint64(served.size()));
    QVERIFY(written.readAll() == served);
}

void InstallerDownloadTest::digestLetterCaseIsIgnored()
{
    const Run run = download(QStringLiteral("2.6.0"), servedDigest().toUpper());
    QCOMPARE(int(run.outcome), int(InstallerDownload::Outcome::Verified));
}

void InstallerDownloadTest::rejected_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("digest"); // "served" for the real one
    QTest::addColumn<int>("outcome");
    const int mismatch = int(InstallerDownload::Outcome::ChecksumMismatch);
    const int network = int(InstallerDownload::Outcome::NetworkFailed);
    // Right length and valid hex, but the wrong value.
    QTest::newRow("wrong digest") << "ok" << QString(64, QLatin1Char('a')) << mismatch;
    // An empty digest has to count as a mismatch, not as a request to skip the comparison.
    QTest::newRow("empty digest") << "ok"
                                  << "" << mismatch;
    // The first 32 of the 64 real characters; a comparison that stopped at the shorter text would
    // accept them.
    QTest::newRow("digest prefix only") << "ok"
                                        << "prefix" << mismatch;
    // The real digest is expected here, yet the outcome is a network failure: a broken transfer is
    // reported as such and not as a mismatch.
    QTest::newRow("truncated transfer") << "truncated"
                                        << "served" << network;
    QTest::newRow("not found") << "error404"
                               << "served" << network;
}

void InstallerDownloadTest::rejected()
{
    QFETCH(QString, scenario);
    QFETCH(QString, digest);
    QFETCH(int, outcome);
    server->state.insert(QStringLiteral("installerPadding"), 256 * 1024);
    QString expected = digest == QLatin1String("served") ? servedDigest() : digest;
    if (digest == QLatin1String("prefix"))
        expected = servedDigest().left(32);
    server->state.insert(QStringLiteral("installerScenario"), scenario);

    const Run run = download(QStringLiteral("2.6.0"), expected);
    QCOMPARE(int(run.outcome), outcome);
    if (outcome == int(InstallerDownload::Outcome::NetworkFailed))
        QVERIFY2(!run.error.isEmpty(), "the reply's error text is reported");
    // Neither the file nor its private directory stays behind.
    QVERIFY(!QFile::exists(run.path));
    QCOMPARE(tempEntries(), QStringList());
}

void InstallerDownloadTest::unusableTempLocation()
{
    // A temporary location that is a plain file: nothing can be created under it, even as root.
    const QString notADirectory = tempRoot->filePath(QStringLiteral("plain-file"));
    QFile plain(notADirectory);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    InstallerDownload download(QStringLiteral("2.6.0"), servedDigest(), nullptr);
    QVERIFY(!download.openTarget(notADirectory));
    QCOMPARE(tempEntries(), QStringList{QStringLiteral("plain-file")});
}

void InstallerDownloadTest::abandonedDownloadLeavesNothing()
{
    // Eight megabytes of padding give the test time to delete the download while data is still
    // arriving.
    server->state.insert(QStringLiteral("installerPadding"), 8 * 1024 * 1024);
    auto *download = new InstallerDownload(QStringLiteral("2.6.0"), servedDigest(), nullptr);
    QVERIFY(download->openTarget(tempRoot->path()));
    download->start(installerUrl());
    // Waits until bytes have reached the disk, so that there is a partial file to clean up.
    QTRY_VERIFY(QFileInfo(download->path()).size() > 0);
    // The transfer lives in the program's manager, but no longer than the download.
    const QPointer<QNetworkReply> reply = network::repliesOf(download).value(0);
    // Shows that a reply existed; otherwise the null pointer after the deletion would prove
    // nothing.
    QVERIFY(reply);
    delete download;
    QVERIFY(!reply);
    QCOMPARE(tempEntries(), QStringList());
}

void InstallerDownloadTest::fullDiskEndsTheDownload()
{
    server->state.insert(QStringLiteral("installerPadding"), 2 * 1024 * 1024);
    const QString digest = servedDigest();
    Run run;
    {
        // With 2 MiB of padding the file runs into the 256 KiB limit partway, and the write fails
        // with EFBIG as it would fail on a full disk. The inner block keeps the limit object alive
        // for the download only.
        FileSizeLimit limit(256 * 1024);
        QVERIFY(limit.active);
        run = download(QStringLiteral("2.6.0"), digest);
    }
    QCOMPARE(int(run.outcome), int(InstallerDownload::Outcome::WriteFailed));
    // The text must be that of the failed write, not that of the transfer being stopped because of
    // it.
    QCOMPARE(run.error, QString::fromLocal8Bit(strerror(EFBIG)));
    // A partly written file gets no digest at all.
    QVERIFY(run.digest.isEmpty());
    QVERIFY(!QFile::exists(run.path));
    QCOMPARE(tempEntries(), QStringList());
}

void InstallerDownloadTest::launchRunsTheVerifiedFileWithSwitches()
{
    const QString marker = tempRoot->filePath(QStringLiteral("marker.txt"));
    // Set before launch() because the started installer inherits the environment; it writes its
    // own path and its arguments to this file, one per line.
    qputenv("VELTRANA_INSTALLER_MARKER", marker.toLocal8Bit());
    const Run run = download(QStringLiteral("2.6.0"), servedDigest());
    QCOMPARE(int(run.outcome), int(InstallerDownload::Outcome::Verified));
    // The download leaves the file without the execute bit, and launch() adds it, as the check
    // after the call shows.
    QVERIFY(!(QFileInfo(run.path).permissions() & QFileDevice::ExeOwner));
    QVERIFY(kept->launch());
    QVERIFY(QFileInfo(run.path).permissions() & QFileDevice::ExeOwner);
    // The installer runs as a separate process, so its marker is polled for rather than expected
    // at once.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    QFile file(marker);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines, (QStringList{run.path, QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                                 QStringLiteral("/NORESTART")}));
    qunsetenv("VELTRANA_INSTALLER_MARKER");
}

void InstallerDownloadTest::unlaunchableFileStays()
{
    // This scenario changes the bytes themselves, and servedInstaller() leaves it in place, so the
    // digest matches and the download is verified. Only the launch fails, and that must not delete
    // the file.
    server->state.insert(QStringLiteral("installerScenario"), QStringLiteral("unlaunchable"));
    const Run run = download(QStringLiteral("2.6.0"), servedDigest());
    QCOMPARE(int(run.outcome), int(InstallerDownload::Outcome::Verified));
    QVERIFY(!kept->launch());
    QVERIFY(QFile::exists(run.path));
}

QTEST_GUILESS_MAIN(InstallerDownloadTest)
#include "tst_installerdownload.moc"
