// The real executable as a user starts it, on this test's own X display.
#include "core/SecurityEventLog.h"
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The defaults describe a program that could not be started: no box, exit code -1, not finished.
// runExpectingBox() returns them unchanged in that case, and the first check in failures() then
// fails.
struct BoxRun
{
    bool boxSeen = false;
    // Null means that no box was found in time. An empty but non-null text counts as a box that
    // was seen, so the two cases stay apart.
    QString boxText;
    int exitCode = -1;
    bool finished = false;
};

// Starts veltrana, waits for the message box with `title`, reads its text, answers it and
// collects the exit code.
BoxRun runExpectingBox(const QString &executable, const QStringList &arguments,
                       const QString &workingDirectory, const QString &title)
{
    BoxRun run;
    QProcess process;
    // Relative paths on the command line, such as cfg.json, are resolved against this directory,
    // which several rows of failures_data() rely on.
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(executable, arguments);
    if (!process.waitForStarted(10000))
        return run;
    run.boxText = testsupport::readMessageBoxText(title, 30000);
    run.boxSeen = !run.boxText.isNull();
    // The box has to be answered before the wait below, as the program reports its exit code only
    // after the box is closed. The text must be read first, while the window still exists.
    if (run.boxSeen)
        testsupport::answerWindow(title, QStringLiteral("Return"));
    run.finished = testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000);
    // A program that does not end by itself is stopped here so that it does not run on into the
    // next row. finished stays false, so the caller fails whatever exit code was collected.
    if (!run.finished)
        testsupport::stopProcess(process, 5000);
    run.exitCode = process.exitCode();
    return run;
}

} // namespace

// Qt Test runs the slots in the order declared and calls each _data function before the test it
// belongs to. There is no init() here, so a test that needs an empty request list or log clears it
// itself.
class StartupE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void failures_data();
    void failures();
    void sessionStartsAndFiltersNavigation();
    void pageWritingIntoBlankWindowKeepsSession_data();
    void pageWritingIntoBlankWindowKeepsSession();
    void captureProtectionEvent_data();
    void captureProtectionEvent();

private:
    QString soloDir() const { return work.filePath(QStringLiteral("solo")); }
    std::unique_ptr<DemoServer> server;
    // Working directory of the failure rows and home of the lone program copy, the FIFO and the
    // oversized file. QTemporaryDir deletes it with its contents when the test object is
    // destroyed.
    QTemporaryDir work;
};

void StartupE2eTest::initTestCase()
{
    QVERIFY(work.isValid());
    QVERIFY(QDir().mkpath(soloDir()));
    // QFile::copy() refuses to overwrite, so an existing file has to go first. The copy keeps the
    // permissions of the source and can therefore be run directly.
    QFile::remove(soloDir() + QStringLiteral("/veltrana"));
    QVERIFY(QFile::copy(testsupport::veltranaPath(), soloDir() + QStringLiteral("/veltrana")));
    server = testsupport::startDemoServer();
}

// Each row is one start that must end in an error box. Exit code 2 marks a problem with the
// candidate argument, 1 a problem with the configuration or a file it names. The values of a row
// must follow the order of the columns.
void StartupE2eTest::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("configBytes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("exitCode");
    // An empty string selects the normal build. Only the row for the missing default configuration
    // names another program, the copy in soloDir().
    QTest::addColumn<QString>("executable");

    // Bare file name that failures() fills with the configBytes of the row. It is found only
    // because the program runs with the temporary directory as its working directory.
    const QString good = QStringLiteral("cfg.json");
    // Rows start from a copy of this working configuration and change what they test, so the
    // expected message can be traced to that change.
    const QJsonObject base = testsupport::baseConfig(*server);
    auto bytes = [](const QJsonObject &object) {
        return QJsonDocument(object).toJson();
    };

    QTest::newRow("no candidate") << QStringList{QStringLiteral("--config"), good} << bytes(base)
                                  << "Startup error"
                                  << "--candidate is required" << 2 << QString();
    // The named file does not exist. Had the program tried to read it, the result would be "Cannot
    // open configuration" with code 1, so code 2 shows that the candidate is checked first.
    QTest::newRow("blank candidate, config not read")
        << QStringList{QStringLiteral("--candidate"), QStringLiteral("   "), QStringLiteral("--config"),
                       QStringLiteral("/nonexistent/never-read.json")}
        << QByteArray() << "Startup error"
        << "--candidate is required" << 2 << QString();
    // The build puts the starter configuration beside its executable; a copy elsewhere has none.
    QTest::newRow("default config beside the executable is missing")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand")} << QByteArray() << "Startup error"
        << QStringLiteral("Cannot open configuration: ") + soloDir() + QStringLiteral("/config/security.json")
        << 1 << soloDir() + QStringLiteral("/veltrana");
    // "[1, 2]" is well-formed JSON but an array, not an object. The parser therefore has no error
    // to report, which is why the expected message ends in "no error occurred".
    QTest::newRow("relative config resolved against the working directory")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), good}
        << QByteArray("[1, 2]") << "Startup error"
        << "Invalid configuration: no error occurred" << 1 << QString();
    QTest::newRow("missing relative config named as given")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("--config"),
                       QStringLiteral("nope/missing.json")}
        << QByteArray() << "Startup error"
        << "Cannot open configuration: nope/missing.json" << 1 << QString();
    // Even localhost gets no exception for startUrl. This differs from examStatusUrl below, whose
    // message allows plain HTTP to this machine.
    QJsonObject http = base;
    http.insert(QStringLiteral("startUrl"), QStringLiteral("http://localhost/"));
    QTest::newRow("http start url") << QStringList{QStringLiteral("-c"), QStringLiteral("cand"),
                                                   QStringLiteral("-f"), good}
                                    << bytes(http) << "Startup error"
                                    << "startUrl must be a valid HTTPS URL" << 1 << QString();
    // The list has one entry, but it is only spaces. The row shows that blank entries do not count
    // as hosts.
    QJsonObject noHosts = base;
    noHosts.insert(QStringLiteral("allowedHosts"), QJsonArray{QStringLiteral("  ")});
    QTest::newRow("no allowed hosts")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), good}
        << bytes(noHosts) << "Startup error"
        << "allowedHosts must contain at least one host" << 1 << QString();
    // The refusal depends on both keys together: a plain HTTP address on another machine, and a
    // token that would be sent to it.
    QJsonObject plainExam = base;
    plainExam.insert(QStringLiteral("examStatusUrl"),
                     QStringLiteral("http://tracker.example.org/actions/exam-status"));
    plainExam.insert(QStringLiteral("examStatusToken"), QStringLiteral("exam-secret"));
    QTest::newRow("exam token over plain http")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), good}
        << bytes(plainExam) << "Startup error"
        << "examStatusUrl must use HTTPS (or point to this machine) when examStatusToken is set" << 1
        << QString();
    QJsonObject unknownProfile = base;
    unknownProfile.insert(QStringLiteral("profileMode"), QStringLiteral("incognito"));
    QTest::newRow("unknown profile mode")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), good}
        << bytes(unknownProfile) << "Startup error"
        << "profileMode must be \"persistent\", \"perCandidate\" or \"offTheRecord\"" << 1 << QString();
    QJsonObject badCa = base;
    badCa.insert(QStringLiteral("trustedCaCertificates"), QJsonArray{QStringLiteral("/nonexistent/ca.pem")});
    QTest::newRow("unreadable CA file")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), good}
        << bytes(badCa) << "Startup error"
        << "Cannot read trusted CA certificate: /nonexistent/ca.pem" << 1 << QString();
    // The host list is valid in itself and the start URL is too. Only the comparison of the two
    // fails, so this row gets past the separate checks of each key.
    QJsonObject foreignStart = base;
    foreignStart.insert(QStringLiteral("allowedHosts"), QJsonArray{QStringLiteral("elsewhere.test")});
    QTest::newRow("start page on a host that is not allowed")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), good}
        << bytes(foreignStart) << "Startup error"
        << "The host of startUrl (localhost) is not in allowedHosts, so the start page would be refused" << 1
        << QString();
    QJsonObject noKey = base;
    noKey.insert(QStringLiteral("updateSigningKey"), QStringLiteral("keys/missing-update-key.pem"));
    QTest::newRow("unreadable update signing key, relative to the working directory")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), good}
        << bytes(noKey) << "Startup error"
        << "Cannot read update signing key: keys/missing-update-key.pem" << 1 << QString();
    // A certificate file can be read and is in PEM form, so this row passes the reading step that
    // the previous one fails and is refused for its content.
    QJsonObject notKey = base;
    notKey.insert(QStringLiteral("updateSigningKey"), testsupport::caCertificatePath());
    QTest::newRow("update signing key file holds no P-256 key")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), good}
        << bytes(notKey) << "Startup error"
        << QStringLiteral("Update signing key is not an ECDSA P-256 public key in PEM form: ") +
               testsupport::caCertificatePath()
        << 1 << QString();
    // Both bad: the CA file is still the one named, as it is read first.
    QJsonObject badCaAndKey = noKey;
    badCaAndKey.insert(QStringLiteral("trustedCaCertificates"),
                       QJsonArray{QStringLiteral("/nonexistent/ca.pem")});
    QTest::newRow("unreadable CA file and signing key")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), good}
        << bytes(badCaAndKey) << "Startup error"
        << "Cannot read trusted CA certificate: /nonexistent/ca.pem" << 1 << QString();

    // Inputs that are not bounded regular files: refused at once, none waited for or read to the end.
    const QString fifo = work.filePath(QStringLiteral("security.fifo"));
    // mkfifo() fails if the path already exists. Opening a FIFO for reading normally blocks until
    // a writer appears, and none does here, so a program that simply opened it would show no box
    // within the 30 second wait.
    QFile::remove(fifo);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString large = work.filePath(QStringLiteral("large.json"));
    {
        QFile file(large);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Whitespace after a JSON document is allowed, so the padded file is still a valid
        // configuration. Its 2,097,152 extra bytes put it over the 1 MiB limit, and size is the
        // only ground for refusing it.
        file.write(bytes(base) + QByteArray(2 * 1024 * 1024, ' '));
    }
    QTest::newRow("configuration is a FIFO")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), fifo}
        << QByteArray() << "Startup error" << QStringLiteral("Configuration is not a regular file: ") + fifo
        << 1 << QString();
    QTest::newRow("configuration is /dev/zero")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"),
                       QStringLiteral("/dev/zero")}
        << QByteArray() << "Startup error"
        << "Configuration is not a regular file: /dev/zero" << 1 << QString();
    QTest::newRow("configuration of 2 MiB")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), large}
        << QByteArray() << "Startup error" << QStringLiteral("Configuration is larger than 1 MiB: ") + large
        << 1 << QString();
    // Uses the same FIFO through a key of an otherwise good configuration, so the file check is
    // tested for certificates as well as for the configuration itself.
    QJsonObject fifoCa = base;
    fifoCa.insert(QStringLiteral("trustedCaCertificates"), QJsonArray{fifo});
    QTest::newRow("CA file is a FIFO")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), good}
        << bytes(fifoCa) << "Startup error"
        << QStringLiteral("Trusted CA certificate is not a regular file: ") + fifo << 1 << QString();
    QJsonObject zeroKey = base;
    zeroKey.insert(QStringLiteral("updateSigningKey"), QStringLiteral("/dev/zero"));
    QTest::newRow("update signing key is /dev/zero")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), good}
        << bytes(zeroKey) << "Startup error"
        << "Update signing key is not a regular file: /dev/zero" << 1 << QString();
    QJsonObject relativeLog = base;
    relativeLog.insert(QStringLiteral("securityLogPath"), QStringLiteral("logs/security-events.jsonl"));
    QTest::newRow("relative security log path")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), good}
        << bytes(relativeLog) << "Startup error"
        << "securityLogPath must be an absolute path: logs/security-events.jsonl" << 1 << QString();
    // A regular file where the log's directory should be: not even root can make the log there.
    QJsonObject blockedLog = base;
    // Relies on large.json created above: the path treats that regular file as a directory, so
    // opening the log fails whatever the permissions are.
    const QString blockedPath = work.filePath(QStringLiteral("large.json/security-events.jsonl"));
    blockedLog.insert(QStringLiteral("securityLogPath"), blockedPath);
    QTest::newRow("security log that cannot be written")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), good}
        << bytes(blockedLog) << "Startup error"
        << QStringLiteral("Cannot write the security event log: ") + blockedPath << 1 << QString();

    // Identifiers that would garble the watermark and the log; refused before the configuration.
    const QStringList never{QStringLiteral("--config"), QStringLiteral("/nonexistent/never-read.json")};
    QTest::newRow("candidate with a right-to-left override")
        << QStringList{QStringLiteral("--candidate"), QStringLiteral("cand\u202E1-24")} + never
        << QByteArray() << "Startup error"
        << "--candidate holds a bidirectional control character (U+202E)" << 2 << QString();
    QTest::newRow("candidate with a zero width space")
        << QStringList{QStringLiteral("--candidate"), QStringLiteral("ca\u200Bnd")} + never << QByteArray()
        << "Startup error"
        << "--candidate holds a non-printing character (U+200B)" << 2 << QString();
    // One character more than the limit of 256, so the row fails if the comparison is off by one.
    QTest::newRow("candidate of 257 characters")
        << QStringList{QStringLiteral("--candidate"), QString(257, u'x')} + never << QByteArray()
        << "Startup error"
        << "--candidate is longer than 256 characters" << 2 << QString();

    // The candidate-ID pattern: checked as the file is read, before any entry would be shown, and
    // held against --candidate too.
    QJsonObject badPattern = base;
    badPattern.insert(QStringLiteral("candidateIdPattern"), QStringLiteral("kiosk-[0-9"));
    // The same broken pattern is compiled here to get the error text and offset from the Qt
    // library in use. Fixed wording in the test could differ between Qt versions.
    const QRegularExpression broken(QStringLiteral("kiosk-[0-9"));
    const QString brokenText =
        QStringLiteral("candidateIdPattern is not a valid regular expression: %1 (at offset %2)")
            .arg(broken.errorString())
            .arg(broken.patternErrorOffset());
    QTest::newRow("candidate pattern that does not compile")
        << QStringList{QStringLiteral("-c"), QStringLiteral("kiosk-1"), QStringLiteral("-f"), good}
        << bytes(badPattern) << "Startup error" << brokenText << 1 << QString();
    // Without a candidate argument the program would have to ask for one. The row expects the
    // error box first, so nobody can type an entry that could not be checked.
    QTest::newRow("candidate pattern that does not compile, entry asked for")
        << QStringList{QStringLiteral("--ask-candidate"), QStringLiteral("-f"), good} << bytes(badPattern)
        << "Startup error" << brokenText << 1 << QString();
    // "kiosk-1x" contains the match "kiosk-1" with an x left over, so the row passes only if the
    // whole identifier has to match. The code is 2, as the argument is at fault and not the file.
    QJsonObject pattern = base;
    pattern.insert(QStringLiteral("candidateIdPattern"), QStringLiteral("kiosk-[0-9]+"));
    QTest::newRow("candidate outside the pattern")
        << QStringList{QStringLiteral("-c"), QStringLiteral("kiosk-1x"), QStringLiteral("-f"), good}
        << bytes(pattern) << "Startup error"
        << "--candidate does not match candidateIdPattern" << 2 << QString();
}

void StartupE2eTest::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, configBytes);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, exitCode);

    // Removes the file of the previous row. Rows with empty configBytes then run without any
    // cfg.json, so a leftover cannot hide that the program read the wrong file.
    QFile::remove(work.filePath(QStringLiteral("cfg.json")));
    if (!configBytes.isEmpty()) {
        QFile file(work.filePath(QStringLiteral("cfg.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(configBytes);
    }
    QFETCH(QString, executable);
    const BoxRun run = runExpectingBox(executable.isEmpty() ? testsupport::veltranaPath() : executable,
                                       arguments, work.path(), title);
    // Checked before the text, so a missing box is reported as such and not as a difference from a
    // null string. Likewise, finished is checked before the exit code, which means little for a
    // stopped program.
    QVERIFY2(run.boxSeen, "no message box");
    QCOMPARE(run.boxText, text);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    // Nothing was started, so nothing was logged.
    QVERIFY(testsupport::logTypes().isEmpty());
}

void StartupE2eTest::sessionStartsAndFiltersNavigation()
{
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/links"));
    const QString path = testsupport::writeJsonFile(QStringLiteral("session.json"), config);

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The identifier is padded with two spaces on each side. The log entry checked below must hold
    // "cand-42", so the program has to trim it before using it.
    process.start(testsupport::veltranaPath(), {QStringLiteral("--candidate"), QStringLiteral("  cand-42  "),
                                                QStringLiteral("--config"), path});
    QVERIFY(process.waitForStarted(10000));
    auto loads = [&] {
        int count = 0;
        for (const QJsonObject &request : testsupport::recordedRequests(*server, QStringLiteral("/beacon")))
            count += request.value(QStringLiteral("query")).toString().contains(QLatin1String("event=load"));
        return count;
    };
    // Waiting for the load beacon ensures that the links exist before keys are sent. A Tab pressed
    // earlier would have nothing to move to.
    QVERIFY2(testsupport::waitFor([&] { return loads() >= 1; }, 60000), "start page never loaded");
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/links")).size(), 1);

    const QList<QJsonObject> started = testsupport::readLogEvents();
    // The fixed positions 0 and 1 work because the rows of failures(), which run before this test,
    // each require the log to be empty. The capture event must come before the session start.
    QVERIFY(started.size() >= 2);
    QCOMPARE(started[0].value(QStringLiteral("type")).toString(),
             QStringLiteral("capture_protection_disabled"));
    QCOMPARE(started[1].value(QStringLiteral("type")).toString(), QStringLiteral("secure_session_started"));
    QCOMPARE(started[1].value(QStringLiteral("candidateId")).toString(), QStringLiteral("cand-42"));

    // The first link goes to a foreign host, the second is plain HTTP; keyboard-activate each.
    const QString window = testsupport::sessionWindowTitle();
    QVERIFY(testsupport::windowExists(window));
    testsupport::activateWindow(window);
    // Tab moves the focus to the first link and Return follows it. As the blocked navigation
    // leaves the page in place, the focus stays there and the next Tab reaches the second link.
    testsupport::xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Return")});
    auto blockedDetails = [] {
        return testsupport::logDetails(QStringLiteral("navigation_blocked"));
    };
    // Waiting for exactly one entry before the next key press ties each entry to its link, so the
    // order of the two addresses can be checked.
    QVERIFY2(testsupport::waitFor([&] { return blockedDetails().size() == 1; }, 15000),
             "foreign link not logged");
    QCOMPARE(blockedDetails(), QStringList{QStringLiteral("https://evil.test/steal")});
    testsupport::xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Return")});
    QVERIFY2(testsupport::waitFor([&] { return blockedDetails().size() == 2; }, 15000),
             "http link not logged");
    QCOMPARE(blockedDetails().last(), QStringLiteral("http://localhost/plain"));
    // A navigation that wrongly went ahead would need a moment to reach the server. Without the
    // pause, the unchanged counts below could be read too early.
    QTest::qWait(500);
    // The page stayed: no other document was requested.
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/links")).size(), 1);
    QCOMPARE(loads(), 1);

    // Asks the program to end and gives it 10 seconds before it is stopped by other means. How it
    // exits is not part of this test.
    process.terminate();
    if (!process.waitForFinished(10000))
        testsupport::stopProcess(process);
}

void StartupE2eTest::pageWritingIntoBlankWindowKeepsSession_data()
{
    // The value is appended to the start URL, so the first row loads "/popup-writer?how=write",
    // and the page chooses its way of writing from it.
    QTest::addColumn<QString>("how");
    QTest::newRow("document.write") << "write";
    QTest::newRow("body.innerHTML") << "inner";
}

void StartupE2eTest::pageWritingIntoBlankWindowKeepsSession()
{
    QFETCH(QString, how);
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("startUrl"),
                  server->baseUrl().toString() + QStringLiteral("/popup-writer?how=") + how);
    // An earlier run's stored page would come first.
    config.insert(QStringLiteral("rememberLastUrl"), false);
    const QString path = testsupport::writeJsonFile(QStringLiteral("writer.json"), config);
    // The second row needs this: the "event=written" beacon of the first would otherwise satisfy
    // the wait at once, before the new page had written anything.
    server->recorded = QJsonArray();

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(testsupport::veltranaPath(),
                  {QStringLiteral("--candidate"), QStringLiteral("cand"), QStringLiteral("--config"), path});
    QVERIFY(process.waitForStarted(10000));
    auto written = [&] {
        for (const QJsonObject &request : testsupport::recordedRequests(*server, QStringLiteral("/beacon"))) {
            if (request.value(QStringLiteral("query")).toString().contains(QLatin1String("event=written")))
                return true;
        }
        return false;
    };
    QVERIFY2(testsupport::waitFor(written, 60000), "the page never wrote into its window");
    // The engine used to bring the program down within about a second and a half.
    QTest::qWait(4000);
    // The process and its window are checked separately, as a program can keep running after its
    // main window has gone.
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(testsupport::windowExists(QStringLiteral("Secure Assessment")));
    process.terminate();
    if (!process.waitForFinished(10000))
        testsupport::stopProcess(process);
}

void StartupE2eTest::captureProtectionEvent_data()
{
    QTest::addColumn<QJsonValue>("exclude"); // undefined: key left out
    QTest::addColumn<QString>("event");
    QTest::newRow("key left out") << QJsonValue(QJsonValue::Undefined) << "capture_protection_disabled";
    QTest::newRow("false") << QJsonValue(false) << "capture_protection_disabled";
    // X11 lets every client read the screen: the session says so and goes on.
    QTest::newRow("true") << QJsonValue(true) << "capture_protection_unavailable";
}

void StartupE2eTest::captureProtectionEvent()
{
    QFETCH(QJsonValue, exclude);
    QFETCH(QString, event);
    // Sessions of earlier tests have already written to the log. Their entries would satisfy the
    // wait for two entries and fill the two places compared below.
    QFile::remove(SecurityEventLog::defaultPath());
    QJsonObject config = testsupport::baseConfig(*server);
    // An undefined value stands for a key that is absent, so the first row tests the program's
    // default, which must give the same event as an explicit false.
    if (!exclude.isUndefined())
        config.insert(QStringLiteral("excludeFromCapture"), exclude);
    const QString path = testsupport::writeJsonFile(QStringLiteral("capture.json"), config);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(testsupport::veltranaPath(),
                  {QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), path});
    QVERIFY(process.waitForStarted(10000));
    QVERIFY2(testsupport::waitFor([] { return testsupport::logTypes().size() >= 2; }, 60000),
             "no session start");
    // Only the first two entries are compared, so events logged after the session start do not
    // matter. Their order does: the state of capture protection is recorded before the session
    // counts as started.
    QCOMPARE(testsupport::logTypes().mid(0, 2),
             (QStringList{event, QStringLiteral("secure_session_started")}));
    QVERIFY(testsupport::windowExists(QStringLiteral("Secure Assessment")));
    process.terminate();
    if (!process.waitForFinished(10000))
        testsupport::stopProcess(process);
}

// The .moc file is included after the class because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same translation unit.
VELTRANA_TEST_MAIN(StartupE2eTest)
#include "tst_e2e_startup.moc"
