// What one candidate's session leaves in the web profile, as the next session's page sees it: a
// cookie, local storage, a service worker and the page the session returns to, for each profile
// mode, with the same candidate and with another one.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <QUrlQuery>

namespace {

// Reports what an earlier session left (/beacon?event=seen&page=<own mark>&cookie=&local=&worker=),
// then leaves its own mark in all three places and says so (/beacon?event=stored).
const char storageProbePage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Storage probe</title></head>
<body style="background:#fff"><h1>Storage probe</h1>
<script>
(async function(){
  const mark = new URLSearchParams(location.search).get("mark") || "";
  const cookie = (document.cookie.match(/(?:^|; )probe=([^;]*)/) || ["", ""])[1];
  const local = localStorage.getItem("probe") || "";
  let worker = "";
  for (const registration of await navigator.serviceWorker.getRegistrations()) {
    const active = registration.active || registration.waiting || registration.installing;
    if (active) worker = new URL(active.scriptURL).searchParams.get("mark") || "";
  }
  const seen = new URLSearchParams({event: "seen", page: mark, cookie: cookie, local: local, worker: worker});
  await fetch("/beacon?" + seen.toString(), {cache: "no-store"});
  document.cookie = "probe=" + mark + "; Max-Age=86400; Path=/; Secure; SameSite=Strict";
  localStorage.setItem("probe", mark);
  await navigator.serviceWorker.register("/storage-probe-worker.js?mark=" + encodeURIComponent(mark),
                                         {scope: "/storage-probe"});
  await navigator.serviceWorker.ready;
  await fetch("/beacon?event=stored&page=" + encodeURIComponent(mark), {cache: "no-store"});
})();
</script>
</body></html>)HTML";

const char storageProbeWorker[] = R"JS(self.addEventListener("install", function(){ self.skipWaiting(); });
self.addEventListener("activate", function(event){ event.waitUntil(self.clients.claim()); });
)JS";

// The program's per-user directories under the throw-away HOME: its data (log, web profiles),
// its cache (the engine's HTTP cache) and its settings.
QStringList programDirectories()
{
    const QString organisationAndName = QStringLiteral("YourOrganization/Veltrana");
    return {QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                .filePath(organisationAndName),
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                .filePath(organisationAndName),
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                .filePath(QStringLiteral("YourOrganization"))};
}

// Every file the web engine wrote into the program's directories, relative to them.
QStringList engineFiles()
{
    QStringList files;
    for (const QString &root : programDirectories()) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString relative = QDir(root).relativeFilePath(it.next());
            if (relative.startsWith(QLatin1String("QtWebEngine/")))
                files.append(relative);
        }
    }
    return files;
}

// The profile directories the engine made (the first level under QtWebEngine).
QStringList profileDirectories()
{
    QStringList names;
    for (const QString &file : engineFiles()) {
        const QString name = file.section(QLatin1Char('/'), 1, 1);
        if (!names.contains(name))
            names.append(name);
    }
    names.sort();
    return names;
}

} // namespace

class ProfileE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void nextSessionSees_data();
    void nextSessionSees();

private:
    // Runs one session on the probe page with `mark` as the start page's mark until the page has
    // stored its mark, then ends it; what the page saw of earlier sessions.
    QUrlQuery runSession(const QString &mode, const QString &candidate, const QString &mark);
    QList<QUrlQuery> beacons(const QString &event) const;

    std::unique_ptr<DemoServer> server;
};

void ProfileE2eTest::initTestCase()
{
    server = testsupport::startDemoServer();
    server->addRoute(QStringLiteral("/storage-probe"),
                     [](const DemoRequest &, QHttpServerResponder &&responder) {
                         DemoServer::send(responder, "text/html; charset=utf-8", storageProbePage);
                     });
    server->addRoute(QStringLiteral("/storage-probe-worker.js"),
                     [](const DemoRequest &, QHttpServerResponder &&responder) {
                         DemoServer::send(responder, "text/javascript", storageProbeWorker);
                     });
}

void ProfileE2eTest::init()
{
    // Each row starts on an account the program has never run on.
    for (const QString &directory : programDirectories())
        QDir(directory).removeRecursively();
    server->recorded = QJsonArray();
}

QList<QUrlQuery> ProfileE2eTest::beacons(const QString &event) const
{
    QList<QUrlQuery> found;
    for (const QJsonObject &request : testsupport::recordedRequests(*server, QStringLiteral("/beacon"))) {
        const QUrlQuery query(request.value(QStringLiteral("query")).toString());
        if (query.queryItemValue(QStringLiteral("event")) == event)
            found.append(query);
    }
    return found;
}

QUrlQuery ProfileE2eTest::runSession(const QString &mode, const QString &candidate, const QString &mark)
{
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("startUrl"),
                  server->baseUrl().toString() + QStringLiteral("/storage-probe?mark=") + mark);
    config.insert(QStringLiteral("rememberLastUrl"), true);
    config.insert(QStringLiteral("enablePomodoro"), false);
    config.insert(QStringLiteral("enableExamLockdown"), false);
    if (!mode.isEmpty())
        config.insert(QStringLiteral("profileMode"), mode);
    const QString path = testsupport::writeJsonFile(QStringLiteral("profile.json"), config);

    const qsizetype seenBefore = beacons(QStringLiteral("seen")).size();
    const qsizetype storedBefore = beacons(QStringLiteral("stored")).size();
    QProcess veltrana;
    const testsupport::Reaper reaper{veltrana};
    veltrana.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    veltrana.start(testsupport::veltranaPath(),
                   {QStringLiteral("-c"), candidate, QStringLiteral("-f"), path});
    if (!veltrana.waitForStarted(10000))
        return {};
    if (!testsupport::waitFor([&] { return beacons(QStringLiteral("stored")).size() > storedBefore; },
                              60000)) {
        qWarning("the probe page did not store its mark");
        return {};
    }
    // A termination request ends the session as a granted close does: the profile is closed and
    // written out before the process goes.
    veltrana.terminate();
    if (!testsupport::waitForExit(veltrana, 30000) || veltrana.exitCode() != 0) {
        qWarning("the session did not end cleanly");
        return {};
    }
    const QList<QUrlQuery> seen = beacons(QStringLiteral("seen"));
    return seen.size() > seenBefore ? seen.at(seenBefore) : QUrlQuery();
}

void ProfileE2eTest::nextSessionSees_data()
{
    QTest::addColumn<QString>("mode"); // empty: the key is left out
    QTest::addColumn<QString>("second");
    // What the second session's page finds: the first one's mark ("A") or nothing.
    QTest::addColumn<QString>("inherited");
    // The page the second session opens on: the first session's last page ("A") or its own ("B").
    QTest::addColumn<QString>("page");
    // The profile directories the engine wrote on disk, of either session.
    QTest::addColumn<QStringList>("profiles");

    const auto candidateProfile = [](const QString &candidate) {
        return QStringLiteral("Veltrana-") +
               QString::fromLatin1(
                   QCryptographicHash::hash(candidate.toUtf8(), QCryptographicHash::Sha256).toHex());
    };
    const QString first = QStringLiteral("cand-1");
    const QStringList shared{QStringLiteral("Veltrana")};
    QTest::newRow("default, same candidate") << QString() << first << "A"
                                             << "A" << shared;
    QTest::newRow("default, next candidate") << QString() << "cand-2"
                                             << "A"
                                             << "A" << shared;
    QTest::newRow("persistent, next candidate") << "persistent"
                                                << "cand-2"
                                                << "A"
                                                << "A" << shared;
    QTest::newRow("per candidate, same candidate") << "perCandidate" << first << "A"
                                                   << "A" << QStringList{candidateProfile(first)};
    QStringList both{candidateProfile(first), candidateProfile(QStringLiteral("cand-2"))};
    both.sort();
    QTest::newRow("per candidate, next candidate") << "perCandidate"
                                                   << "cand-2" << QString() << "B" << both;
    // An identifier that reads as a path names no directory: the profile stays where the others are.
    QStringList escaping{candidateProfile(first), candidateProfile(QStringLiteral("../../Veltrana"))};
    escaping.sort();
    QTest::newRow("per candidate, next candidate names a path")
        << "perCandidate"
        << "../../Veltrana" << QString() << "B" << escaping;
    QTest::newRow("off the record, same candidate")
        << "offTheRecord" << first << QString() << "B" << QStringList();
    QTest::newRow("off the record, next candidate") << "offTheRecord"
                                                    << "cand-2" << QString() << "B" << QStringList();
}

void ProfileE2eTest::nextSessionSees()
{
    QFETCH(QString, mode);
    QFETCH(QString, second);
    QFETCH(QString, inherited);
    QFETCH(QString, page);
    QFETCH(QStringList, profiles);

    const QUrlQuery firstSaw = runSession(mode, QStringLiteral("cand-1"), QStringLiteral("A"));
    QCOMPARE(firstSaw.queryItemValue(QStringLiteral("page")), QStringLiteral("A"));
    // A fresh account: the first session finds nothing.
    QCOMPARE(firstSaw.queryItemValue(QStringLiteral("cookie")), QString());
    QCOMPARE(firstSaw.queryItemValue(QStringLiteral("local")), QString());
    QCOMPARE(firstSaw.queryItemValue(QStringLiteral("worker")), QString());

    const QUrlQuery secondSaw = runSession(mode, second, QStringLiteral("B"));
    QCOMPARE(secondSaw.queryItemValue(QStringLiteral("page")), page);
    QCOMPARE(secondSaw.queryItemValue(QStringLiteral("cookie")), inherited);
    QCOMPARE(secondSaw.queryItemValue(QStringLiteral("local")), inherited);
    QCOMPARE(secondSaw.queryItemValue(QStringLiteral("worker")), inherited);

    QCOMPARE(profileDirectories(), profiles);
    if (profiles.isEmpty())
        QVERIFY2(engineFiles().isEmpty(), qPrintable(engineFiles().join(QLatin1Char('\n'))));
}

VELTRANA_TEST_MAIN(ProfileE2eTest)

#include "tst_e2e_profile.moc"
