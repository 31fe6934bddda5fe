// What an operator sees on the terminal: the configuration check and a session's start.
#include "DemoServer.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A negative exitCode is the helper's own: -1 stays when the program did not start or finish in
// time, -2 stands for a crash. The rows expect 0, 1 or 4, so neither can pass for a result of the
// check.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The check needs no display: it runs with none at all.
Run runCheck(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    // A platform named here would choose the Qt plugin even without a display, so it is removed
    // along with the display variables. Only the child's copy of the environment changes; the test
    // keeps its own.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(testsupport::veltranaPath(), arguments);
    Run run;
    // This is also false when the program could not be started. The result then goes back with
    // empty texts and -1, which fails the comparison in the caller.
    if (!process.waitForFinished(30000)) {
        testsupport::stopProcess(process, 5000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    // Reading after the end loses nothing: QProcess collects both channels while it waits, so a
    // long output does not block the child either.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

// Qt Test runs the slots in the order declared here. checkConfig expects an empty security log, so
// it has to come before quietStart, whose sessions write one.
class OperatorE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void checkConfig_data();
    void checkConfig();
    void quietStart_data();
    void quietStart();

private:
    std::unique_ptr<DemoServer> server;
};

void OperatorE2eTest::initTestCase()
{
    // The data functions run after this and build their configurations from the server, so it must
    // exist before the first row is made.
    server = testsupport::startDemoServer();
}

void OperatorE2eTest::checkConfig_data()
{
    // The two text columns hold the complete expected output of each channel, compared exactly:
    // order of lines, path prefixes and the last newline all count.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");

    const QString clean =
        testsupport::writeJsonFile(QStringLiteral("clean.json"), testsupport::baseConfig(*server));
    // One file that yields an error and two warnings: the start page's host is missing from
    // allowedHosts, the token goes with an http endpoint, and examStatusUrl names the placeholder
    // host.
    QJsonObject foreign = testsupport::baseConfig(*server);
    foreign.insert(QStringLiteral("allowedHosts"), QJsonArray{QStringLiteral("elsewhere.test")});
    foreign.insert(QStringLiteral("focusSessionEndpoint"), QStringLiteral("http://127.0.0.1:9/r"));
    foreign.insert(QStringLiteral("examStatusUrl"),
                   QStringLiteral("https://tracker.example.com/actions/exam-status"));
    foreign.insert(QStringLiteral("focusSessionToken"), QStringLiteral("secret"));
    const QString broken = testsupport::writeJsonFile(QStringLiteral("broken.json"), foreign);
    // The macro has to expand to a string literal, since it is joined with the path by placing the
    // two side by side.
    const QString starter = QStringLiteral(VELTRANA_SOURCE_DIR "/config/security.example.json");
    const QString besideBinary = QStringLiteral(VELTRANA_BIN_DIR "/config/security.json");
    // Builds the expected text for a configuration with all five placeholders: every line gets the
    // path and a colon in front and a newline behind. The array's order is the order in which the
    // program must print them.
    auto placeholders = [](const QString &path) {
        QString text;
        const char *const lines[] = {
            "warning: startUrl is still at the placeholder host tracker.example.com",
            "warning: allowedHosts still holds the placeholder host tracker.example.com",
            "warning: focusSessionEndpoint is still at the placeholder host tracker.example.com",
            "warning: examStatusUrl is still at the placeholder host tracker.example.com",
            "warning: updateCheckUrl is still at the placeholder host updates.example.com"};
        for (const char *line : lines)
            text += path + QStringLiteral(": ") + QLatin1String(line) + QLatin1Char('\n');
        return text;
    };

    QTest::newRow("clean") << QStringList{QStringLiteral("--check-config"), QStringLiteral("--config"), clean}
                           << 0 << clean + QStringLiteral(": OK\n") << QString();
    // The switch stands last here, after a candidate and a file given in short form, and the
    // result must equal that of the row before: its place among the options makes no difference.
    QTest::newRow("session's own command line")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), clean,
                       QStringLiteral("--check-config")}
        << 0 << clean + QStringLiteral(": OK\n") << QString();
    // The exit code follows the gravest finding: 0 without any, 4 for warnings alone, 1 once an
    // error is among them. The row with one error and two warnings further down expects 1, not 4.
    QTest::newRow("starter configuration: warnings only")
        << QStringList{QStringLiteral("--check-config"), QStringLiteral("--config"), starter} << 4
        << placeholders(starter) << QString();
    // No file is named, so the path in front of each expected line is what shows which file was
    // read.
    QTest::newRow("default path is the copy beside the executable")
        << QStringList{QStringLiteral("--check-config")} << 4 << placeholders(besideBinary) << QString();
    // The error has to come before the two warnings, and each of the three lines repeats the path.
    QTest::newRow("errors and warnings")
        << QStringList{QStringLiteral("--check-config"), QStringLiteral("-f"), broken} << 1
        << broken +
               QStringLiteral(
                   ": error: The host of startUrl (localhost) is not in allowedHosts, so the start "
                   "page would be refused\n") +
               broken +
               QStringLiteral(": warning: focusSessionToken would travel over plain http: "
                              "focusSessionEndpoint is http://127.0.0.1:9/r\n") +
               broken +
               QStringLiteral(": warning: examStatusUrl is still at the placeholder host "
                              "tracker.example.com\n")
        << QString();
    // Judged at once: nothing waits for a writer or reads without end.
    const QString fifo = QDir::homePath() + QStringLiteral("/security.fifo");
    // mkfifo fails when the name already exists, so a FIFO left by an earlier run has to go first.
    QFile::remove(fifo);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QTest::newRow("FIFO") << QStringList{QStringLiteral("--check-config"), QStringLiteral("-f"), fifo} << 1
                          << fifo + QStringLiteral(": error: Configuration is not a regular file: ") + fifo +
                                 QLatin1Char('\n')
                          << QString();
    QTest::newRow("/dev/zero")
        << QStringList{QStringLiteral("--check-config"), QStringLiteral("-f"), QStringLiteral("/dev/zero")}
        << 1 << QStringLiteral("/dev/zero: error: Configuration is not a regular file: /dev/zero\n")
        << QString();
    // Apart from this one key the configuration equals the clean one, so the single expected error
    // can come only from the relative path.
    QJsonObject relativeLog = testsupport::baseConfig(*server);
    relativeLog.insert(QStringLiteral("securityLogPath"), QStringLiteral("logs/security-events.jsonl"));
    const QString relative = testsupport::writeJsonFile(QStringLiteral("relative-log.json"), relativeLog);
    QTest::newRow("relative security log path")
        << QStringList{QStringLiteral("--check-config"), QStringLiteral("-f"), relative} << 1
        << relative + QStringLiteral(
                          ": error: securityLogPath must be an absolute path: logs/security-events.jsonl\n")
        << QString();
    QTest::newRow("missing file") << QStringList{QStringLiteral("--check-config"), QStringLiteral("-f"),
                                                 QStringLiteral("/nonexistent/security.json")}
                                  << 1
                                  << QStringLiteral(
                                         "/nonexistent/security.json: error: Cannot open configuration: "
                                         "/nonexistent/security.json\n")
                                  << QString();
    // Qt's own options steer no check either; the operator is told which.
    QTest::newRow("platform option") << QStringList{QStringLiteral("--check-config"), QStringLiteral("-f"),
                                                    clean, QStringLiteral("-platform"), QStringLiteral("vnc")}
                                     << 1 << QString()
                                     << QStringLiteral("Command-line option not allowed: -platform\n");
    // Both options are named in command-line order and without their values: "--style=fusion" is
    // reported as "--style". Standard output stays empty, since the refusal comes instead of a
    // check, and the message goes to standard error.
    QTest::newRow("style and debugger options")
        << QStringList{QStringLiteral("--style=fusion"), QStringLiteral("--check-config"),
                       QStringLiteral("-qmljsdebugger=port:3768")}
        << 1 << QString() << QStringLiteral("Command-line options not allowed: --style, -qmljsdebugger\n");
}

void OperatorE2eTest::checkConfig()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errors);
    const Run run = runCheck(arguments);
    // A failed comparison leaves the function, so a difference in the texts is reported before one
    // in the exit code, and shows what the program had to say.
    QCOMPARE(run.out, output);
    QCOMPARE(run.err, errors);
    QCOMPARE(run.exitCode, exitCode);
    // No session: nothing was logged.
    QVERIFY(testsupport::logTypes().isEmpty());
}

void OperatorE2eTest::quietStart_data()
{
    QTest::addColumn<QString>("loggingRules");
    QTest::addColumn<bool>("engineReportShown");
    // An empty string means that the variable is not set at all, not that it is set to nothing.
    QTest::newRow("default: quiet") << QString() << false;
    QTest::newRow("user's own rules: untouched") << QStringLiteral("qt.network.ssl.warning=true") << true;
}

void OperatorE2eTest::quietStart()
{
    QFETCH(QString, loggingRules);
    QFETCH(bool, engineReportShown);

    const QString config =
        testsupport::writeJsonFile(QStringLiteral("quiet.json"), testsupport::baseConfig(*server));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without a runtime directory Qt warns about it; that notice is part of what stays quiet.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // Removed for both rows, so that rules inherited from the tester's shell cannot turn the
    // default row into one with user rules.
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!loggingRules.isEmpty())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(testsupport::veltranaPath(), {QStringLiteral("--candidate"), QStringLiteral("cand"),
                                                QStringLiteral("--config"), config});
    QVERIFY(process.waitForStarted(10000));
    QString out;
    QString err;
    // Reading takes the text out of the process's buffers, so each call appends to what was
    // collected before. It may be called as often as needed, also after the process has ended.
    auto drain = [&] {
        out += QString::fromUtf8(process.readAllStandardOutput());
        err += QString::fromUtf8(process.readAllStandardError());
    };
    // One complete line is enough to go on. The whole output is compared later, so any further
    // line would still fail the test.
    const bool started = testsupport::waitFor(
        [&] {
            drain();
            return out.contains(QLatin1Char('\n'));
        },
        60000);
    // Give the page time to load, so anything the engine would print has been printed.
    testsupport::waitFor(
        [&] { return !testsupport::recordedRequests(*server, QStringLiteral("/beacon")).isEmpty(); }, 30000);
    QTest::qWait(1000);
    drain();
    testsupport::stopProcess(process);
    // Takes in what was printed while the program was being stopped. Only after this is the start
    // judged, so a failure message carries all of the error output and leaves no session running.
    drain();
    QVERIFY2(started, qPrintable(err));

    // Spelled out from the home directory instead of asked of the program's own code, so the
    // comparison below also pins the place of the log.
    const QString logPath = QDir::homePath() + QStringLiteral("/.local/share/YourOrganization/Veltrana/logs/"
                                                              "security-events.jsonl");
    QCOMPARE(out,
             QStringLiteral("Veltrana: session started; security log: %1; end it with Ctrl+Alt+Shift+F12 or "
                            "\"End session\" in the toolbar or tray menu.\n")
                 .arg(logPath));
    QVERIFY(QFile::exists(logPath));
    // An equality, not just an absence: with the user's rules the report has to appear. Those
    // rules concern only ssl warnings, so its appearance shows that the program added no silencing
    // rules of its own to them. Either of the two markers counts as the report.
    QCOMPARE(err.contains(QLatin1String("qt.webenginecontext")) || err.contains(QLatin1String("GL Type:")),
             engineReportShown);
    QCOMPARE(err.contains(QLatin1String("XDG_RUNTIME_DIR")), engineReportShown);
}

VELTRANA_TEST_MAIN(OperatorE2eTest)
#include "tst_e2e_operator.moc"
