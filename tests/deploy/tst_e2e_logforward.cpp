// The shipped rsyslog recipe (deploy/rsyslog/) between two real rsyslogd instances on loopback:
// a session that writes a storm of events is killed mid-storm, and the collector must hold every
// line the program wrote, byte for byte, each a whole JSON object, none twice.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <csignal>
#include <sys/types.h>

namespace {

// Foreign navigations as fast as the page can ask; each refusal is one "navigation_blocked" line.
const char stormPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Storm</title></head><body><script>\n"
    "var n = 0;\n"
    "function next() {\n"
    "  n += 1;\n"
    "  location.href = 'https://evil.test/storm/' + n + '?pad=' + '\\u00e9x'.repeat(n % 300);\n"
    "  setTimeout(next, 0);\n"
    "}\n"
    "window.addEventListener('load', function(){ navigator.sendBeacon('/beacon?event=load&path=/storm'); "
    "next(); });\n"
    "</script></body></html>";

// A file that cannot be opened reads as empty, the same as an empty one. That lets the polls below
// start before the log or a collected file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "a\nb\n" splits into "a", "b" and an empty tail, and the tail is dropped, leaving two lines. An
// unfinished last line is kept as it stands, and so is an empty line in the middle, which would
// then fail the JSON check. Empty input gives an empty list.
QList<QByteArray> lines(const QByteArray &bytes)
{
    QList<QByteArray> result = bytes.split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

} // namespace

// Both daemons start once in initTestCase() and stop in cleanupTestCase(), which Qt Test calls
// even after a failed check.
class LogForwardE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void killedMidStormLosesNothing();

private:
    // The shipped file with this test's places and port in it; false when a placeholder is gone.
    bool writeConfig(const QString &shipped, const QString &target,
                     const QList<QPair<QByteArray, QByteArray>> &replacements, const QString &workDir);
    bool startRsyslogd(QProcess &process, const QString &config, const QString &name);

    // Holds the edited configurations, spools, pid files and collected logs. Members are destroyed
    // in reverse order, so the directory outlives the two processes declared below it.
    QTemporaryDir work;
    std::unique_ptr<DemoServer> server;
    QProcess collector;
    QProcess forwarder;
    // One number written into both configurations: the collector listens on it and the forwarder
    // sends to it.
    quint16 port = 0;
};

// Replacements run in list order over the text as already changed, each on every occurrence, so a
// later pattern also sees what an earlier one put in.
bool LogForwardE2eTest::writeConfig(const QString &shipped, const QString &target,
                                    const QList<QPair<QByteArray, QByteArray>> &replacements,
                                    const QString &workDir)
{
    QByteArray text = readAll(QStringLiteral(VELTRANA_SOURCE_DIR "/deploy/rsyslog/") + shipped);
    for (const auto &replacement : replacements) {
        // A recipe that no longer holds a placeholder would otherwise run with its shipped path,
        // host or port. A recipe that cannot be read is empty text and stops here too.
        if (!text.contains(replacement.first)) {
            qWarning("%s has no %s", qPrintable(shipped), replacement.first.constData());
            return false;
        }
        text.replace(replacement.first, replacement.second);
    }
    // rsyslogd expects its work directory to exist, so it is made before the configuration names
    // it.
    QDir().mkpath(workDir);
    // Put first so that the setting is in force before the recipe's own statements, and different
    // for each daemon so that their spool files do not mix.
    text.prepend("global(workDirectory=\"" + workDir.toUtf8() + "\")\n");
    QFile file(target);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool LogForwardE2eTest::startRsyslogd(QProcess &process, const QString &config, const QString &name)
{
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // -n keeps the daemon in the foreground, so the process started here is the one that
    // terminate() later reaches. The separate pid files let two instances run side by side; with
    // the default file the second would find the first one's.
    process.start(QStringLiteral("rsyslogd"),
                  {QStringLiteral("-n"), QStringLiteral("-f"), config, QStringLiteral("-i"),
                   work.filePath(name + QStringLiteral(".pid"))});
    // True means launched, not yet listening; initTestCase() polls the port for that.
    return process.waitForStarted(10000);
}

void LogForwardE2eTest::initTestCase()
{
    QVERIFY(work.isValid());
    server = testsupport::startDemoServer();
    server->addRoute(QStringLiteral("/storm"), [](const DemoRequest &, QHttpServerResponder &&responder) {
        DemoServer::send(responder, "text/html; charset=utf-8", stormPage);
    });
    port = testsupport::freeLoopbackPort();
    QVERIFY(port != 0);
    const QByteArray portText = QByteArray::number(port);
    // The recipe finds logs with a wildcard over home directories. The test puts the exact path of
    // its own home there, which need not lie under /home.
    const QString logPath = QDir::homePath() + QStringLiteral("/.local/share/YourOrganization/Veltrana/logs/"
                                                              "security-events.jsonl");

    const QString collectorConfig = work.filePath(QStringLiteral("collect.conf"));
    // Besides the port, the input line gains an address, which ties the collector to loopback
    // instead of every interface.
    QVERIFY(writeConfig(QStringLiteral("60-veltrana-collect.conf"), collectorConfig,
                        {{"/var/log/veltrana", work.filePath(QStringLiteral("collected")).toUtf8()},
                         {"input(type=\"imrelp\" port=\"2514\"",
                          "input(type=\"imrelp\" address=\"127.0.0.1\" port=\"" + portText + "\""}},
                        work.filePath(QStringLiteral("collector-spool"))));
    const QString forwarderConfig = work.filePath(QStringLiteral("forward.conf"));
    QVERIFY(writeConfig(
        QStringLiteral("60-veltrana-forward.conf"), forwarderConfig,
        {{"/home/*/.local/share/YourOrganization/Veltrana/logs/security-events.jsonl", logPath.toUtf8()},
         {"target=\"collector.example.com\"", "target=\"127.0.0.1\""},
         {"port=\"2514\"", "port=\"" + portText + "\""}},
        work.filePath(QStringLiteral("forwarder-spool"))));

    QVERIFY(startRsyslogd(collector, collectorConfig, QStringLiteral("collector")));
    // The forwarder starts only once the port accepts a connection, so its first attempt does not
    // meet a closed port and wait for a retry.
    QVERIFY2(testsupport::waitFor([&] { return testsupport::acceptsConnection(port, 200); }, 20000),
             "the collector does not listen");
    QVERIFY(startRsyslogd(forwarder, forwarderConfig, QStringLiteral("forwarder")));
}

void LogForwardE2eTest::cleanupTestCase()
{
    // The forwarder goes first, while its collector can still answer it.
    for (QProcess *process : {&forwarder, &collector}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(10000))
            process->kill();
        // After a clean stop this returns at once; after kill() it collects the dead process.
        process->waitForFinished(5000);
    }
}

void LogForwardE2eTest::killedMidStormLosesNothing()
{
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/storm"));
    config.insert(QStringLiteral("rememberLastUrl"), false);
    const QString path = testsupport::writeJsonFile(QStringLiteral("storm.json"), config);
    const QString logPath = QDir::homePath() + QStringLiteral("/.local/share/YourOrganization/Veltrana/logs/"
                                                              "security-events.jsonl");

    QProcess veltrana;
    veltrana.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    veltrana.start(testsupport::veltranaPath(), {QStringLiteral("--candidate"), QStringLiteral("cand-storm"),
                                                 QStringLiteral("--config"), path});
    QVERIFY(veltrana.waitForStarted(10000));
    // Counted by the storm's own events: how many other lines the start writes (the window
    // manager's held combinations, focus changes) depends on the machine and its load.
    const int stormLines = 400;
    // Matches the raw bytes, so it counts only compact JSON with no space after the colon.
    auto blockedLines = [](const QList<QByteArray> &all) {
        return int(std::count_if(all.cbegin(), all.cend(), [](const QByteArray &line) {
            return line.contains("\"type\":\"navigation_blocked\"");
        }));
    };
    // The program is still writing during this poll, so the last line read may be half done; that
    // does not matter for a lower bound.
    QVERIFY2(testsupport::waitFor([&] { return blockedLines(lines(readAll(logPath))) >= stormLines; }, 90000),
             qPrintable(QStringLiteral("only %1 blocked navigations written")
                            .arg(blockedLines(lines(readAll(logPath))))));
    // Mid-storm, with no chance to flush or say goodbye: the session is frozen first, so neither
    // the supervisor's restart nor the session's word of its parent's death writes a line.
    const qint64 session = testsupport::sessionProcessId(veltrana.processId());
    QVERIFY(session > 0);
    // SIGSTOP cannot be caught or ignored, and a stopped process still dies from the SIGKILL
    // below.
    QCOMPARE(::kill(pid_t(session), SIGSTOP), 0);
    veltrana.kill();
    QVERIFY(veltrana.waitForFinished(10000));
    // Proves that the signal ended the program; an orderly exit could have written closing lines.
    QCOMPARE(veltrana.exitStatus(), QProcess::CrashExit);
    QCOMPARE(::kill(pid_t(session), SIGKILL), 0);
    // Signal 0 delivers nothing and only asks whether the pid exists. The session was not started
    // by this process, so it cannot be waited for, and its pid stays until whoever inherited it
    // reaps it.
    QVERIFY(testsupport::waitFor([&] { return ::kill(pid_t(session), 0) != 0; }, 10000));

    // Read only now that both processes are gone, so this is the final content to compare with.
    const QByteArray written = readAll(logPath);
    // The kill must not leave a torn last line; an empty log fails here as well.
    QVERIFY(written.endsWith('\n'));
    QList<QByteArray> local = lines(written);
    QVERIFY(local.size() >= stormLines);

    const QString collectedDir = work.filePath(QStringLiteral("collected"));
    // The collector keeps one directory for each sending machine.
    auto collectedFiles = [&] {
        return QDir(collectedDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    };
    auto collectedLines = [&] {
        QList<QByteArray> all;
        for (const QString &machine : collectedFiles())
            all += lines(readAll(collectedDir + QLatin1Char('/') + machine +
                                 QStringLiteral("/security-events.jsonl")));
        return all;
    };
    // The result is ignored on purpose: after a timeout the comparisons below say what is wrong.
    // Reaching the count proves little by itself, since 399 different lines and one duplicate also
    // make 400.
    testsupport::waitFor([&] { return collectedLines().size() >= local.size(); }, 60000);
    // Late duplicates would show up in a moment more.
    QTest::qWait(1500);
    QList<QByteArray> remote = collectedLines();
    // Both daemons run on one host, so a second directory would mean its lines were split between
    // two names.
    QCOMPARE(collectedFiles().size(), 1);

    // Catches lines that were cut, joined or wrapped on the way, and shows the offending one.
    for (const QByteArray &line : std::as_const(remote)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), line.constData());
    }
    // RELP delivers every message but not necessarily in order: compare as sorted lists.
    std::sort(local.begin(), local.end());
    std::sort(remote.begin(), remote.end());
    // Sorting puts equal lines side by side, so comparing neighbours finds any repeat. The local
    // log is checked first: a repeat there would make one in the collected lines look like a
    // delivery fault.
    QVERIFY2(std::adjacent_find(local.cbegin(), local.cend()) == local.cend(),
             "the program wrote a line twice");
    QCOMPARE(remote.size(), local.size());
    QVERIFY2(std::adjacent_find(remote.cbegin(), remote.cend()) == remote.cend(), "a line arrived twice");
    // With both lists sorted, equality means the same lines byte for byte, whatever order they
    // arrived in.
    QVERIFY(remote == local);
    qInfo("%d lines written before the kill, %d collected", int(local.size()), int(remote.size()));
    // The size check above counts lines of every type; this one makes sure that the storm alone
    // supplied enough.
    QVERIFY(blockedLines(local) >= stormLines);
}

VELTRANA_TEST_MAIN(LogForwardE2eTest)
#include "tst_e2e_logforward.moc"
