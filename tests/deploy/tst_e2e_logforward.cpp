// The shipped rsyslog recipe (deploy/rsyslog/) between real rsyslogd instances on loopback, over
// TLS with certificates made here: a session that writes a storm of events is killed mid-storm,
// and the collector must hold every line the program wrote, byte for byte, each a whole JSON
// object, none twice; a forwarder without TLS, with a name not permitted or with a certificate of
// another CA gets no line in.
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

// A file that is missing or can't be opened reads as empty, the same as an empty one. The polling
// loops rely on this, because they read logs that may not have been created yet.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is opened and closed on each call, so the line has left Qt's buffer when this returns.
// The expected count is the line plus one byte for the newline, and the line must not contain a
// newline of its own.
bool appendLine(const QString &path, const QByteArray &line)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line + '\n') == line.size() + 1;
}

// Fails alike when openssl can't be started, runs longer than 30 seconds, crashes or returns a
// non-zero code. With the channels merged, the warning shows what openssl printed on standard
// error too.
bool runOpenssl(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 openssl.readAll().constData());
        return false;
    }
    return true;
}

// A self-signed CA as <base>.pem and <base>.key.
bool makeCa(const QString &base, const QString &name)
{
    // "-nodes" leaves the key without a passphrase, so that neither openssl nor rsyslogd stops to
    // ask for one. "-x509" makes the request sign itself.
    return runOpenssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                       QStringLiteral("-keyout"), base + QStringLiteral(".key"), QStringLiteral("-out"),
                       base + QStringLiteral(".pem")});
}

// A certificate for `name` (subject and DNS name) signed by the CA at caBase, as <base>.pem and
// <base>.key.
bool makeCertificate(const QString &base, const QString &name, const QString &caBase)
{
    // The extensions go in a file for the signing step, since "x509 -req" does not by default take
    // them over from the request. Both usages are listed because the same function makes the
    // collector's certificate (server side) and the machines' (client side).
    const QString extensions = base + QStringLiteral(".ext");
    QFile file(extensions);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("subjectAltName=DNS:" + name.toUtf8() + "\nextendedKeyUsage=serverAuth,clientAuth\n") < 0)
        return false;
    file.close();
    // Two steps: a new key with its request, then the signature by the CA, which is skipped when
    // the first fails. "-CAcreateserial" makes the CA's serial file if there is none yet, so a CA
    // can sign its first certificate here.
    return runOpenssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                       QStringLiteral("-keyout"), base + QStringLiteral(".key"), QStringLiteral("-out"),
                       base + QStringLiteral(".csr")}) &&
           runOpenssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                       base + QStringLiteral(".csr"), QStringLiteral("-CA"), caBase + QStringLiteral(".pem"),
                       QStringLiteral("-CAkey"), caBase + QStringLiteral(".key"),
                       QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-extfile"), extensions, QStringLiteral("-out"),
                       base + QStringLiteral(".pem")});
}

QList<QByteArray> lines(const QByteArray &bytes)
{
    // "a\nb\n" splits into "a", "b" and an empty piece after the last newline, which is dropped
    // below. Empty input also splits into one empty piece and so gives no lines. An unfinished
    // last line is kept as a line.
    QList<QByteArray> result = bytes.split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

} // namespace

// Both tests share one collector and one permitted forwarder, started in initTestCase and running
// until cleanupTestCase. What they have collected therefore adds up from one test to the next, and
// a test may look for its own lines but can't expect an empty collector.
class LogForwardE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void killedMidStormLosesNothing();
    void refusedForwarderGetsNoLineIn_data();
    void refusedForwarderGetsNoLineIn();

private:
    // The shipped file with this test's places and port in it; false when a placeholder is gone.
    // Without TLS, the file's tls settings are left out.
    bool writeConfig(const QString &shipped, const QString &target,
                     const QList<QPair<QByteArray, QByteArray>> &replacements, const QString &workDir,
                     bool withTls = true);
    bool startRsyslogd(QProcess &process, const QString &config, const QString &name,
                       QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels);
    // The forwarder's file for a machine whose certificate and key are in tlsDir, following logPath.
    bool writeForwarderConfig(const QString &target, const QString &followed, const QString &tlsDir,
                              const QString &name, bool withTls);
    QList<QByteArray> collectedLines() const;

    // Holds the certificates, configurations, pid files, spools and collected logs. It is declared
    // before the processes so that it is destroyed after them: the directory is not removed under
    // a running rsyslogd.
    QTemporaryDir work;
    std::unique_ptr<DemoServer> server;
    QProcess collector;
    QProcess forwarder;
    // The collector's port on loopback. writeForwarderConfig reads it, so initTestCase has to
    // choose it before any configuration is written.
    quint16 port = 0;
    // The file the permitted forwarder follows. The session writes it in the storm test, and the
    // refusal test appends its permitted lines to it.
    QString logPath;
    // The operator's CA, and the collector's certificate under the name the forwarder permits.
    QString operatorCa;
    // Reading a process's standard error empties it, so each read is appended here. Otherwise a
    // message taken by one row of the refusal test would be missing from the report in
    // cleanupTestCase.
    QByteArray collectorErrors;
};

// Drops the TLS lines if asked, then puts in the replacements, then adds the work directory on
// top. An unreadable shipped file comes back empty and fails at the first check that looks for
// something in it.
bool LogForwardE2eTest::writeConfig(const QString &shipped, const QString &target,
                                    const QList<QPair<QByteArray, QByteArray>> &replacements,
                                    const QString &workDir, bool withTls)
{
    QByteArray text = readAll(QStringLiteral(VELTRANA_SOURCE_DIR "/deploy/rsyslog/") + shipped);
    if (!withTls) {
        const QList<QByteArray> all = text.split('\n');
        QList<QByteArray> kept;
        for (const QByteArray &line : all) {
            // Trimmed only for the comparison; a line that is kept keeps its indentation. Only
            // lines that begin with a tls setting are dropped, so a setting that shares a line
            // with something before it would stay.
            const QByteArray setting = line.trimmed();
            if (!setting.startsWith("tls=") && !setting.startsWith("tls."))
                kept.append(line);
        }
        // Equal counts mean nothing was dropped. Going on would run the "no TLS" row with TLS
        // still on, and it would no longer test what it says.
        if (kept.size() == all.size()) {
            qWarning("%s has no tls settings on lines of their own", qPrintable(shipped));
            return false;
        }
        text = kept.join('\n');
    }
    // Each replacement changes every occurrence, and works on the text the earlier ones left. A
    // new value must therefore not contain a later placeholder.
    for (const auto &replacement : replacements) {
        if (!text.contains(replacement.first)) {
            qWarning("%s has no %s", qPrintable(shipped), replacement.first.constData());
            return false;
        }
        text.replace(replacement.first, replacement.second);
    }
    QDir().mkpath(workDir);
    // rsyslogd keeps its state and spool files in the work directory, so each instance gets its
    // own. Added after the replacements, this line is not searched for placeholders.
    text.prepend("global(workDirectory=\"" + workDir.toUtf8() + "\")\n");
    QFile file(target);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Success means only that the process started, not that it accepted its configuration or is
// listening. That is why initTestCase polls the collector's port afterwards.
bool LogForwardE2eTest::startRsyslogd(QProcess &process, const QString &config, const QString &name,
                                      QProcess::ProcessChannelMode channels)
{
    process.setProcessChannelMode(channels);
    // "-n" keeps rsyslogd in the foreground, so the child QProcess holds is the daemon itself, and
    // terminate() and kill() reach it. A pid file for each name lets several instances run side by
    // side.
    process.start(QStringLiteral("rsyslogd"),
                  {QStringLiteral("-n"), QStringLiteral("-f"), config, QStringLiteral("-i"),
                   work.filePath(name + QStringLiteral(".pid"))});
    return process.waitForStarted(10000);
}

// The name keeps instances apart: it goes into the spool directory and into the pattern that
// stands in for the machine's own logs. Two forwarders with the same name would share a spool.
bool LogForwardE2eTest::writeForwarderConfig(const QString &target, const QString &followed,
                                             const QString &tlsDir, const QString &name, bool withTls)
{
    const QByteArray portText = QByteArray::number(port);
    return writeConfig(
        QStringLiteral("60-veltrana-forward.conf"), target,
        {{"/home/*/.local/share/YourOrganization/Veltrana/logs/security-events.jsonl", followed.toUtf8()},
         // The machine's own logs are not this test's: another test's session may have written one.
         {"/var/log/veltrana/*/security-events.jsonl",
          work.filePath(name + QStringLiteral("-system/*/security-events.jsonl")).toUtf8()},
         {"target=\"collector.example.com\"", "target=\"127.0.0.1\""},
         {"port=\"2514\"", "port=\"" + portText + "\""},
         {"/etc/ssl/veltrana/", tlsDir.toUtf8() + '/'}},
        work.filePath(name + QStringLiteral("-spool")), withTls);
}

// Reads everything again on each call, from one subdirectory for each sending machine. The list is
// empty until the collector has written something, and its order across machines says nothing
// about arrival.
QList<QByteArray> LogForwardE2eTest::collectedLines() const
{
    const QString collectedDir = work.filePath(QStringLiteral("collected"));
    QList<QByteArray> all;
    for (const QString &machine : QDir(collectedDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        all += lines(
            readAll(collectedDir + QLatin1Char('/') + machine + QStringLiteral("/security-events.jsonl")));
    return all;
}

void LogForwardE2eTest::initTestCase()
{
    QVERIFY(work.isValid());
    server = testsupport::startDemoServer();
    server->addRoute(QStringLiteral("/storm"), [](const DemoRequest &, QHttpServerResponder &&responder) {
        DemoServer::send(responder, "text/html; charset=utf-8", stormPage);
    });
    // Chosen before the configurations are written, because the collector's and the forwarder's
    // must name the same port.
    port = testsupport::freeLoopbackPort();
    QVERIFY(port != 0);
    const QByteArray portText = QByteArray::number(port);
    logPath = QDir::homePath() + QStringLiteral("/.local/share/YourOrganization/Veltrana/logs/"
                                                "security-events.jsonl");

    // What the operator hands out: the CA, the collector's certificate under the name the
    // forwarders permit, and a machine's certificate under a name the collector permits.
    operatorCa = work.filePath(QStringLiteral("operator-ca"));
    const QString collectorTls = work.filePath(QStringLiteral("collector-tls"));
    const QString machineTls = work.filePath(QStringLiteral("machine-tls"));
    QVERIFY(QDir().mkpath(collectorTls) && QDir().mkpath(machineTls));
    QVERIFY(makeCa(operatorCa, QStringLiteral("Exam operator CA")));
    QVERIFY(makeCertificate(collectorTls + QStringLiteral("/collector"),
                            QStringLiteral("collector.example.com"), operatorCa));
    QVERIFY(makeCertificate(machineTls + QStringLiteral("/machine"),
                            QStringLiteral("room1-pc07.exams.example.com"), operatorCa));
    // Each side checks the other's certificate, so both need the CA's beside their own.
    // QFile::copy does not overwrite, which is no hindrance in a fresh directory.
    for (const QString &dir : {collectorTls, machineTls})
        QVERIFY(QFile::copy(operatorCa + QStringLiteral(".pem"), dir + QStringLiteral("/ca.pem")));

    const QString collectorConfig = work.filePath(QStringLiteral("collect.conf"));
    // The collected logs go where collectedLines() looks for them. The input also gains an
    // address, so the collector listens on loopback only.
    QVERIFY(writeConfig(QStringLiteral("60-veltrana-collect.conf"), collectorConfig,
                        {{"/var/log/veltrana", work.filePath(QStringLiteral("collected")).toUtf8()},
                         {"input(type=\"imrelp\" port=\"2514\"",
                          "input(type=\"imrelp\" address=\"127.0.0.1\" port=\"" + portText + "\""},
                         {"/etc/ssl/veltrana/", collectorTls.toUtf8() + '/'}},
                        work.filePath(QStringLiteral("collector-spool"))));
    const QString forwarderConfig = work.filePath(QStringLiteral("forward.conf"));
    QVERIFY(writeForwarderConfig(forwarderConfig, logPath, machineTls, QStringLiteral("forwarder"), true));

    // The collector's own word on what it refused goes to its standard error.
    QVERIFY(startRsyslogd(collector, collectorConfig, QStringLiteral("collector"),
                          QProcess::ForwardedOutputChannel));
    // A started process may still be reading its configuration. Waiting for the port means the
    // forwarder's first connection does not meet a closed one.
    QVERIFY2(testsupport::waitFor([&] { return testsupport::acceptsConnection(port, 200); }, 20000),
             "the collector does not listen");
    QVERIFY(startRsyslogd(forwarder, forwarderConfig, QStringLiteral("forwarder")));
}

void LogForwardE2eTest::cleanupTestCase()
{
    // Read before the processes are stopped, so what the collector says while shutting down is not
    // in the report.
    collectorErrors += collector.readAllStandardError();
    qInfo("the collector said: %s", collectorErrors.constData());
    // The forwarder goes first, so it does not spend its last moments retrying a collector that
    // has gone.
    for (QProcess *process : {&forwarder, &collector}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(10000))
            process->kill();
        // Reaps a process that had to be killed; for one that has already ended it returns at
        // once.
        process->waitForFinished(5000);
    }
}

void LogForwardE2eTest::killedMidStormLosesNothing()
{
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/storm"));
    config.insert(QStringLiteral("rememberLastUrl"), false);
    const QString path = testsupport::writeJsonFile(QStringLiteral("storm.json"), config);

    QProcess veltrana;
    veltrana.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    veltrana.start(testsupport::veltranaPath(), {QStringLiteral("--candidate"), QStringLiteral("cand-storm"),
                                                 QStringLiteral("--config"), path});
    QVERIFY(veltrana.waitForStarted(10000));
    // Counted by the storm's own events: how many other lines the start writes (the window
    // manager's held combinations, focus changes) depends on the machine and its load.
    const int stormLines = 400;
    // Matches the raw text rather than parsing, which is cheap enough to repeat over the whole
    // file while polling. It relies on the log being compact JSON, with no space after the colon.
    auto blockedLines = [](const QList<QByteArray> &all) {
        return int(std::count_if(all.cbegin(), all.cend(), [](const QByteArray &line) {
            return line.contains("\"type\":\"navigation_blocked\"");
        }));
    };
    // The page does not stop at the threshold, so the kill below lands while lines are still being
    // written.
    QVERIFY2(testsupport::waitFor([&] { return blockedLines(lines(readAll(logPath))) >= stormLines; }, 90000),
             qPrintable(QStringLiteral("only %1 blocked navigations written")
                            .arg(blockedLines(lines(readAll(logPath))))));
    // Mid-storm, with no chance to flush or say goodbye: the session is frozen first, so neither
    // the supervisor's restart nor the session's word of its parent's death writes a line.
    const qint64 session = testsupport::sessionProcessId(veltrana.processId());
    QVERIFY(session > 0);
    // SIGSTOP can't be caught or ignored, so the session gets no chance to react.
    QCOMPARE(::kill(pid_t(session), SIGSTOP), 0);
    veltrana.kill();
    QVERIFY(veltrana.waitForFinished(10000));
    // A crash exit shows the supervisor was ended by the signal and had not already quit by
    // itself.
    QCOMPARE(veltrana.exitStatus(), QProcess::CrashExit);
    // SIGKILL ends a stopped process without resuming it, so the session runs no more of its code
    // after the freeze.
    QCOMPARE(::kill(pid_t(session), SIGKILL), 0);
    // Signal 0 delivers nothing and only asks whether the process exists. Once it is gone, the log
    // can't grow any more and may be read as final.
    QVERIFY(testsupport::waitFor([&] { return ::kill(pid_t(session), 0) != 0; }, 10000));

    const QByteArray written = readAll(logPath);
    // A half-written last line would have no whole counterpart at the collector, so the comparison
    // needs the log to end on a line boundary.
    QVERIFY(written.endsWith('\n'));
    QList<QByteArray> local = lines(written);
    QVERIFY(local.size() >= stormLines);

    const QString collectedDir = work.filePath(QStringLiteral("collected"));
    auto collectedFiles = [&] {
        return QDir(collectedDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    };
    // The result is left unchecked on purpose: after a timeout the comparison of sizes below fails
    // and shows both numbers.
    testsupport::waitFor([&] { return collectedLines().size() >= local.size(); }, 60000);
    // Late duplicates would show up in a moment more.
    QTest::qWait(1500);
    QList<QByteArray> remote = collectedLines();
    // One directory means that all lines were filed under a single machine.
    QCOMPARE(collectedFiles().size(), 1);

    for (const QByteArray &line : std::as_const(remote)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), line.constData());
    }
    // RELP delivers every message but not necessarily in order: compare as sorted lists.
    std::sort(local.begin(), local.end());
    std::sort(remote.begin(), remote.end());
    // Sorting puts equal lines side by side, so comparing neighbours finds any repeat. The
    // program's own lines must be unique first, or a line sent twice could not be told from one
    // written twice.
    QVERIFY2(std::adjacent_find(local.cbegin(), local.cend()) == local.cend(),
             "the program wrote a line twice");
    QCOMPARE(remote.size(), local.size());
    // Equal sizes alone would not do: a, b, c written and a, b, b collected are both three lines,
    // and only the repeated b gives it away.
    QVERIFY2(std::adjacent_find(remote.cbegin(), remote.cend()) == remote.cend(), "a line arrived twice");
    QVERIFY(remote == local);
    qInfo("%d lines written before the kill, %d collected", int(local.size()), int(remote.size()));
    // The earlier size check counts lines of every kind; this one asks for 400 of the storm's own.
    QVERIFY(blockedLines(local) >= stormLines);
}

void LogForwardE2eTest::refusedForwarderGetsNoLineIn_data()
{
    // Each row departs from the permitted forwarder in one respect, so a refusal can be put down
    // to that. An empty collectorSays means the collector's own message is not checked for that
    // row.
    QTest::addColumn<QString>("certificateName");
    QTest::addColumn<bool>("operatorsCa");
    QTest::addColumn<bool>("withTls");
    QTest::addColumn<QByteArray>("collectorSays");

    // The right CA signs this one, which leaves the name as the only ground for refusal.
    QTest::newRow("name not permitted") << QStringLiteral("intruder.example.net") << true << true
                                        << QByteArray("DNSname: intruder.example.net");
    // The name is formed like the permitted machine's, so what differs is the CA.
    QTest::newRow("certificate of another CA")
        << QStringLiteral("room1-pc08.exams.example.com") << false << true << QByteArray();
    // A good certificate is made here too, but the forwarder's TLS settings are left out of its
    // configuration.
    QTest::newRow("no TLS") << QStringLiteral("room1-pc09.exams.example.com") << true << false
                            << QByteArray();
}

// The refused machine's line is written before a line of the permitted one, which arrives: the
// collector was there all along, and the refused one had its chance first.
void LogForwardE2eTest::refusedForwarderGetsNoLineIn()
{
    QFETCH(QString, certificateName);
    QFETCH(bool, operatorsCa);
    QFETCH(bool, withTls);
    QFETCH(QByteArray, collectorSays);

    // The tag "no TLS" becomes "refused-no-TLS". The name goes into the paths and into the test
    // lines, so rows neither share files nor mistake each other's lines for their own.
    const QString name = QStringLiteral("refused-%1")
                             .arg(QString::fromLatin1(QTest::currentDataTag()))
                             .replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString tlsDir = work.filePath(name + QStringLiteral("-tls"));
    QVERIFY(QDir().mkpath(tlsDir));
    QString ca = operatorCa;
    if (!operatorsCa) {
        ca = work.filePath(name + QStringLiteral("-ca"));
        QVERIFY(makeCa(ca, QStringLiteral("Another CA")));
    }
    QVERIFY(makeCertificate(tlsDir + QStringLiteral("/machine"), certificateName, ca));
    // With the other CA, this forwarder is also given that CA's certificate to check against, so
    // neither side can vouch for the other.
    QVERIFY(QFile::copy(ca + QStringLiteral(".pem"), tlsDir + QStringLiteral("/ca.pem")));

    const QString followed = work.filePath(name + QStringLiteral(".jsonl"));
    // Creates the file empty and closes it at once, so there is something to follow when rsyslogd
    // starts.
    QVERIFY(QFile(followed).open(QIODevice::WriteOnly));
    const QString config = work.filePath(name + QStringLiteral(".conf"));
    QVERIFY(writeForwarderConfig(config, followed, tlsDir, name, withTls));
    QProcess refused;
    QVERIFY(startRsyslogd(refused, config, name, QProcess::ForwardedOutputChannel));
    QByteArray refusedErrors;
    // A failed QVERIFY returns from the function on the spot; the guard stops this rsyslogd on
    // those paths as well, before the next row starts.
    const auto stopRefused = qScopeGuard([&] {
        refused.kill();
        refused.waitForFinished(10000);
    });

    const QByteArray refusedLine = "{\"refused\":\"" + name.toUtf8() + "\"}";
    QVERIFY(appendLine(followed, refusedLine));
    // Its own rsyslogd says the collector would not take it.
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     // Added up over the polls, because a message may come in pieces. omrelp is
                     // rsyslog's RELP output module, and its name in the errors shows that the
                     // forwarder got as far as trying to send.
                     refusedErrors += refused.readAllStandardError();
                     return refusedErrors.contains("omrelp");
                 },
                 30000),
             "the refused forwarder never tried");
    if (!collectorSays.isEmpty()) {
        QVERIFY2(testsupport::waitFor(
                     [&] {
                         // Goes into the shared buffer, so text already read by an earlier row
                         // still counts and nothing is lost for the final report.
                         collectorErrors += collector.readAllStandardError();
                         return collectorErrors.contains(collectorSays);
                     },
                     30000),
                 collectorErrors.constData());
    }

    const QByteArray permittedLine = "{\"permitted\":\"" + name.toUtf8() + "\"}";
    // Appended to the log that the forwarder from initTestCase follows, so this line takes the
    // permitted way to the same collector.
    QVERIFY(appendLine(logPath, permittedLine));
    QVERIFY2(testsupport::waitFor([&] { return collectedLines().contains(permittedLine); }, 30000),
             "the permitted forwarder's line did not arrive");
    // Looked at only after the permitted line has arrived, because an absence proves nothing until
    // the collector is known to be taking lines.
    QVERIFY2(!collectedLines().contains(refusedLine), refusedErrors.constData());
    // A forwarder that had exited would also deliver nothing, so it must still be running for the
    // absence to count as a refusal.
    QVERIFY2(refused.state() == QProcess::Running, "the refused forwarder gave up instead of retrying");
}

VELTRANA_TEST_MAIN(LogForwardE2eTest)
#include "tst_e2e_logforward.moc"
