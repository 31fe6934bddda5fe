// What an operator sees on the terminal: the configuration check and a session's start.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

namespace {

// Runs the built program as a child process and compares its exact terminal text and exit code
// with what each row expects. The data functions lay out rows as typed columns, the test functions
// fetch them by name, and two helpers turn a command line and an environment into a Run. All rows
// share one demo server, started before any data function because those already build
// configurations from it. Order matters: the configuration check expects an empty security log, so
// it has to run before the test that starts real sessions; the later tests compare event counts
// instead.
struct Run
{
    // Stays -1 when the program did not finish in time or its pipe could not be made; -2 means it
    // ended by a signal. A normal exit gives 0 to 255, so neither value can match an expected
    // code.
    int exitCode = -1;
    QString out;
    // Filled by runCheck only. runTraced redirects just standard output, so a traced child writes
    // its errors to the test's own error stream.
    QString err;
};

// An operator's terminal over SSH: no display, no session bus.
QProcessEnvironment consoleEnvironment(bool keepDisplay = false)
{
    // A copy: removing variables here leaves the test's own environment alone, and helpers such as
    // xrandr still reach the test's display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!keepDisplay)
        environment.remove(QStringLiteral("DISPLAY"));
    // Dropped even when the display is kept, so that a platform plugin chosen for the test run is
    // not handed on to the program.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}

// The check needs no display: it runs with none at all.
Run runCheck(const QStringList &arguments, const QProcessEnvironment &environment = consoleEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(testsupport::veltranaPath(), arguments);
    Run run;
    // Also false when the program could not be started at all. The caller then gets the untouched
    // Run, -1 with empty texts, and its comparisons fail instead of the test hanging.
    if (!process.waitForFinished(30000)) {
        testsupport::stopProcess(process, 5000);
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -2
    // before the code is looked at.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Runs the program as a debugger would: a child that asked to be traced by this test before it
// started the program, so the kernel names the test as its tracer.
Run runTraced(const QStringList &arguments, const QProcessEnvironment &environment)
{
    const QByteArray program = QFile::encodeName(testsupport::veltranaPath());
    // The program's path comes first: it serves both as argv[0] and as the file that execve opens.
    // This is why the reserve below adds one to the argument count.
    std::vector<QByteArray> argumentBytes{program};
    argumentBytes.reserve(std::size_t(arguments.size()) + 1);
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    argv.reserve(argumentBytes.size() + 1);
    // The reference matters: the pointers must lead into the buffers held by argumentBytes, not
    // into those of a loop copy that is gone after each turn. From here on argumentBytes must
    // neither change nor go away before the execve.
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    // execve finds the end of the list by this null pointer, and likewise for the environment
    // below.
    argv.push_back(nullptr);
    std::vector<QByteArray> environmentBytes;
    // Gives one NAME=value string for each variable, the form execve takes.
    const QStringList variables = environment.toStringList();
    environmentBytes.reserve(std::size_t(variables.size()));
    for (const QString &variable : variables)
        environmentBytes.push_back(variable.toLocal8Bit());
    // Both pointer lists are finished before the fork. The child of a process that may have other
    // threads should make only plain system calls until execve, so it must not allocate memory
    // there.
    std::vector<char *> envp;
    envp.reserve(environmentBytes.size() + 1);
    for (QByteArray &variable : environmentBytes)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    Run run;
    // Index 0 is the reading end, index 1 the writing end. The parent closes its writing end after
    // the fork; while it stayed open, the read loop would never see the end of the output.
    int output[2];
    if (::pipe(output) != 0)
        return run;
    const pid_t child = ::fork();
    // The trace request comes before execve, since that call is what then stops the child with
    // SIGTRAP. If execve fails, _exit leaves with 127 without running the exit handlers or
    // flushing the buffers copied from the test.
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(output[1]);
    // The traced program stops once, at its start, and is let go on. The check gets no signal of its
    // own; one that stops it anyway ends it, and the run reports no exit code.
    int status = 0;
    // For a run that exits with 3, the first waitpid reports the SIGTRAP stop, PTRACE_CONT resumes
    // the child without delivering the signal, and the second waitpid reports the exit. WIFSTOPPED
    // is then false, and status still holds the 3 for the code below.
    while (::waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
        // A kill works on a stopped child too. The next waitpid then reports a death by signal,
        // which leaves the loop and becomes -2.
        if (WSTOPSIG(status) != SIGTRAP)
            ::kill(child, SIGKILL);
        ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
    }
    // Read only after the child has ended, which relies on its whole output fitting into the
    // pipe's buffer. The machine check prints ten short lines: a heading, eight checks and a
    // result.
    QByteArray out;
    char buffer[4096];
    // Reads until the end of the output (0) or an error (-1); what was read up to then is kept
    // either way.
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, qsizetype(got));
    ::close(output[0]);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    run.out = QString::fromUtf8(out);
    return run;
}

// A running program of the name the test chooses: a copy of sleep.
class NamedProgram
{
public:
    // The copy gives the process an executable file of the chosen name, so a search by program
    // name can find it while it does nothing but sleep.
    explicit NamedProgram(const QString &name)
        : path(QDir::home().filePath(QStringLiteral("programs/") + name))
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // QFile::copy does not overwrite. checkMachine makes one of these objects for each row, so
        // the first row creates the file and later rows use the one already there.
        QFile::copy(QStringLiteral("/bin/sleep"), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    }
    // Runs on every way out of the test function, including the early return of a failed
    // comparison, so no sleeper is left to be found by the next row.
    ~NamedProgram() { testsupport::stopProcess(process, 5000); }
    NamedProgram(const NamedProgram &) = delete;
    NamedProgram &operator=(const NamedProgram &) = delete;
    bool start()
    {
        // Ten minutes, well beyond the 30 seconds runCheck allows, so the program cannot run out
        // while it is being looked for.
        process.start(path, {QStringLiteral("600")});
        return process.waitForStarted(10000);
    }

private:
    QString path;
    QProcess process;
};

// Runs in the test's own environment and so changes the display that "own" rows pass on to the
// program. True only when xrandr finished within ten seconds with exit code 0.
bool xrandr(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xrandr"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

class OperatorE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void checkConfig_data();
    void checkConfig();
    void quietStart_data();
    void quietStart();
    void consoleCommands_data();
    void consoleCommands();
    void checkMachine_data();
    void checkMachine();

private:
    std::unique_ptr<DemoServer> server;
};

void OperatorE2eTest::initTestCase()
{
    server = testsupport::startDemoServer();
}

// The expected codes are 0 for a configuration without findings, 4 for warnings only and 1 for an
// error or a refused option. Findings go to standard output with the file's path in front; refused
// options go to standard error.
void OperatorE2eTest::checkConfig_data()
{
    // Each row must stream its values in this order and with these types, and QFETCH asks for the
    // same names and types.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");

    const QString clean =
        testsupport::writeJsonFile(QStringLiteral("clean.json"), testsupport::baseConfig(*server));
    // Starts from a usable configuration and spoils chosen keys, so the findings come from these
    // lines alone: one error for the hosts, one warning for the token and one for the exam
    // address. The error decides the exit code, 1 rather than 4.
    QJsonObject foreign = testsupport::baseConfig(*server);
    foreign.insert(QStringLiteral("allowedHosts"), QJsonArray{QStringLiteral("elsewhere.test")});
    foreign.insert(QStringLiteral("focusSessionEndpoint"), QStringLiteral("http://127.0.0.1:9/r"));
    foreign.insert(QStringLiteral("examStatusUrl"),
                   QStringLiteral("https://tracker.example.com/actions/exam-status"));
    // Gives the plain http warning something to warn about. The expected text names the endpoint
    // but not this value, so printing the token would fail the row.
    foreign.insert(QStringLiteral("focusSessionToken"), QStringLiteral("secret"));
    const QString broken = testsupport::writeJsonFile(QStringLiteral("broken.json"), foreign);
    const QString starter = QStringLiteral(VELTRANA_SOURCE_DIR "/config/security.example.json");
    // Where the program looks when no path is given. The row expects the same five warnings as the
    // starter file, so the file at this place has to hold the same placeholders.
    const QString besideBinary = QStringLiteral(VELTRANA_BIN_DIR "/config/security.json");
    // Builds the full expected output for a file still at its placeholders. The whole text is
    // compared, so the order of the lines counts as well as their wording.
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
    // Options of a session do not start one when --check-config is present, wherever it stands on
    // the line.
    QTest::newRow("session's own command line")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-f"), clean,
                       QStringLiteral("--check-config")}
        << 0 << clean + QStringLiteral(": OK\n") << QString();
    QTest::newRow("starter configuration: warnings only")
        << QStringList{QStringLiteral("--check-config"), QStringLiteral("--config"), starter} << 4
        << placeholders(starter) << QString();
    QTest::newRow("default path is the copy beside the executable")
        << QStringList{QStringLiteral("--check-config")} << 4 << placeholders(besideBinary) << QString();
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
    // mkfifo fails when the name exists, so a FIFO left by an earlier run has to go first.
    QFile::remove(fifo);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The path appears twice: once as the prefix of the line and once inside the message. A check
    // that opened the FIFO and waited would hit runCheck's limit and report -1.
    QTest::newRow("FIFO") << QStringList{QStringLiteral("--check-config"), QStringLiteral("-f"), fifo} << 1
                          << fifo + QStringLiteral(": error: Configuration is not a regular file: ") + fifo +
                                 QLatin1Char('\n')
                          << QString();
    QTest::newRow("/dev/zero")
        << QStringList{QStringLiteral("--check-config"), QStringLiteral("-f"), QStringLiteral("/dev/zero")}
        << 1 << QStringLiteral("/dev/zero: error: Configuration is not a regular file: /dev/zero\n")
        << QString();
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
    // Two refused options turn the message to the plural. They are named in command-line order and
    // without their values: --style=fusion is reported as --style.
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
    // The texts are compared before the exit code because QCOMPARE returns at the first mismatch,
    // and a differing message tells more than a differing number.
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
    QTest::newRow("default: quiet") << QString() << false;
    // The rule concerns a category other than the reports looked for. They are expected all the
    // same, so it is the presence of the user's rules that counts, not what they say.
    QTest::newRow("user's own rules: untouched") << QStringLiteral("qt.network.ssl.warning=true") << true;
}

// Starts a real session, which does not end by itself, so it handles the process directly instead
// of using runCheck, and stops it once enough has been printed.
void OperatorE2eTest::quietStart()
{
    QFETCH(QString, loggingRules);
    QFETCH(bool, engineReportShown);

    const QString config =
        testsupport::writeJsonFile(QStringLiteral("quiet.json"), testsupport::baseConfig(*server));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without a runtime directory Qt warns about it; that notice is part of what stays quiet.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // Removed first, so that rules set for the test run itself cannot decide the row that expects
    // the default.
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
    // Each read returns only what arrived since the last one, hence the appending. It is called
    // again after the process has stopped, to collect what was printed on the way out.
    auto drain = [&] {
        out += QString::fromUtf8(process.readAllStandardOutput());
        err += QString::fromUtf8(process.readAllStandardError());
    };
    // The result is only kept here and verified after the process has been stopped, so that a
    // failure can show the complete error output.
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
    drain();
    QVERIFY2(started, qPrintable(err));

    const QString logPath = QDir::homePath() + QStringLiteral("/.local/share/YourOrganization/Veltrana/logs/"
                                                              "security-events.jsonl");
    // The whole output is compared: this one line must be all that the session prints from its
    // start to its end.
    QCOMPARE(out,
             QStringLiteral("Veltrana: session started; security log: %1; end it with Ctrl+Alt+Shift+F12 or "
                            "\"End session\" in the toolbar or tray menu.\n")
                 .arg(logPath));
    QVERIFY(QFile::exists(logPath));
    // Either mark counts as the engine's report. The quiet row needs both to be absent; the row
    // with the user's rules needs at least one.
    QCOMPARE(err.contains(QLatin1String("qt.webenginecontext")) || err.contains(QLatin1String("GL Type:")),
             engineReportShown);
    // The variable was removed from the environment above, so Qt has a reason to print its notice
    // in both rows.
    QCOMPARE(err.contains(QLatin1String("XDG_RUNTIME_DIR")), engineReportShown);
}

void OperatorE2eTest::consoleCommands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output"); // the whole output, or with "help:" a line it holds
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")}
                               << QStringLiteral("Veltrana " VELTRANA_VERSION "\n");
    QTest::newRow("-v with the session's own command line")
        << QStringList{QStringLiteral("-c"), QStringLiteral("cand"), QStringLiteral("-v")}
        << QStringLiteral("Veltrana " VELTRANA_VERSION "\n");
    const char *const unjudged = "Without a display of this machine the monitor and window checks are "
                                 "reported as not checked and do not fail; run over SSH, so is the "
                                 "remote-session check";
    // Two options times five lines make ten rows. The row name holds both, so a failure shows
    // which spelling and which line went missing.
    for (const char *option : {"--help", "-h"}) {
        for (const char *line : {"  -v, --version ", "  -c, --candidate <id>  Candidate/session identifier",
                                 "  --check-config ", "  --check-machine ", unjudged})
            QTest::newRow(
                qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(option), QLatin1String(line))))
                << QStringList{QLatin1String(option)} << QStringLiteral("help:") + QLatin1String(line);
    }
}

// What an operator types over SSH: answered on the terminal, exit code 0, no session.
void OperatorE2eTest::consoleCommands()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    // The log may already hold events of earlier sessions, so the test compares the count before
    // and after instead of expecting an empty log.
    const qsizetype logged = testsupport::readLogEvents().size();
    const Run run = runCheck(arguments);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    // The prefix is five characters long and mid(5) cuts it off. "help:  --check-config " becomes
    // "--check-config" once simplified() has trimmed it and collapsed runs of white space, line
    // breaks included, on both sides.
    if (output.startsWith(QLatin1String("help:"))) {
        QVERIFY2(run.out.startsWith(QLatin1String("Usage: ")), qPrintable(run.out));
        // The parser wraps the descriptions at its own width.
        QVERIFY2(run.out.simplified().contains(output.mid(5).simplified()), qPrintable(run.out));
    } else {
        QCOMPARE(run.out, output);
    }
    QCOMPARE(testsupport::readLogEvents().size(), logged);
}

void OperatorE2eTest::checkMachine_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("condition"); // what the test sets up on the machine first
    QTest::addColumn<QString>("display");   // "none", "own" (this test's Xvfb) or a display to name
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines"); // between the heading and the result

    const QString program = QStringLiteral("op-machine-check-agent");
    // The position of each line is its index in replaced(), and the order is that of the program's
    // output. The eight entries also match the "of 8 checks" in the result line, so adding a check
    // means changing all three.
    const QStringList baseLines{"remote session: pass",
                                "virtual machine firmware: disabled (rejectVirtualMachine is false)",
                                "single monitor: not checked (no display)",
                                "debugger: pass",
                                "restricted programs: disabled (restrictedProcesses is empty)",
                                "restricted windows: disabled (restrictedWindowKeywords is empty)",
                                "hypervisor: disabled (checkHypervisor is false)",
                                "virtual network adapter: disabled (checkMacAddress is false)"};
    // Copies the base lines and overwrites single ones: {{3, "debugger: FAIL..."}} changes the
    // fourth line and leaves the other seven. An index must lie between 0 and 7.
    auto replaced = [&](std::initializer_list<std::pair<int, const char *>> changes) {
        QStringList lines = baseLines;
        for (const auto &[index, line] : changes)
            lines[index] = QString::fromUtf8(line);
        return lines;
    };
    // Switches on the checks at index 4 and 5. A row that uses these lists must replace both
    // lines, since neither reads "disabled" any more.
    const QJsonObject lists{
        {QStringLiteral("restrictedProcesses"), QJsonArray{program}},
        {QStringLiteral("restrictedWindowKeywords"), QJsonArray{QStringLiteral("screen share")}}};

    QTest::newRow("no display: passes, monitors not checked") << QJsonObject() << ""
                                                              << "none" << 0 << baseLines;
    // Exit code 3 stands for a failed requirement. The window check, left unjudged without a
    // display, does not add to the failures, so the result still counts one.
    QTest::newRow("restricted program running")
        << lists << "program"
        << "none" << 3
        << replaced({{4, "restricted programs: FAIL: Restricted application running: op-machine-check-agent"},
                     {5, "restricted windows: not checked (no display)"}});
    QTest::newRow("under a debugger")
        << QJsonObject() << "traced"
        << "none" << 3 << replaced({{3, "debugger: FAIL: A debugger is attached to the program."}});
    QTest::newRow("display: one monitor, no foreign window") << lists << ""
                                                             << "own" << 0
                                                             << replaced({{2, "single monitor: pass"},
                                                                          {4, "restricted programs: pass"},
                                                                          {5, "restricted windows: pass"}});
    QTest::newRow("display: a second monitor")
        << QJsonObject() << "second monitor"
        << "own" << 3 << replaced({{2, "single monitor: FAIL: Exactly one active monitor is required."}});
    // The message names the configured keyword, not the window's title. The keyword is in lower
    // case and the title says "Screen Share", so the row also needs the match to ignore case.
    QTest::newRow("display: a restricted window")
        << lists << "window"
        << "own" << 3
        << replaced({{2, "single monitor: pass"},
                     {4, "restricted programs: pass"},
                     {5, "restricted windows: FAIL: Restricted window open: screen share"}});
    // Unlike "none", DISPLAY is set here but leads nowhere. The reason given in the lines differs,
    // while the exit code stays 0.
    QTest::newRow("display that cannot be reached")
        << lists << ""
        << ":5999" << 0
        << replaced({{2, "single monitor: not checked (display :5999 cannot be reached)"},
                     {4, "restricted programs: pass"},
                     {5, "restricted windows: not checked (display :5999 cannot be reached)"}});
    // The operator's own way in is not the session's.
    QTest::newRow("over SSH")
        << QJsonObject() << "ssh"
        << "none" << 0
        << replaced(
               {{0, "remote session: not checked (this check runs over SSH; a session judges its own)"}});
    // A host before the colon makes the display another machine's, even when that host is
    // localhost, the form SSH forwarding uses. The remote-session line changes too, although this
    // row sets no SSH variable itself.
    QTest::newRow("display forwarded from another machine")
        << lists << ""
        << "localhost:10.0" << 0
        << replaced({{0, "remote session: not checked (display localhost:10.0 is another machine's)"},
                     {2, "single monitor: not checked (display localhost:10.0 is another machine's)"},
                     {4, "restricted programs: pass"},
                     {5, "restricted windows: not checked (display localhost:10.0 is another machine's)"}});
    // A configuration that does not load: told on the error stream, nothing judged.
    QTest::newRow("broken configuration")
        << QJsonObject{{QStringLiteral("updatePolicy"), QStringLiteral("sometimes")}} << ""
        << "none" << 1
        << QStringList{"Cannot check the machine: updatePolicy must be \"prompt\", \"notify\" or \"off\""};
}

// The session's requirements judged without a session, each on its own line with its verdict.
void OperatorE2eTest::checkMachine()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QString, condition);
    QFETCH(QString, display);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);

    QJsonObject config = testsupport::baseConfig(*server);
    // Inserting replaces a key the base configuration already has, so a row needs to name only
    // what differs.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        config.insert(it.key(), it.value());
    const QString path = testsupport::writeJsonFile(QStringLiteral("machine.json"), config);
    QProcessEnvironment environment = consoleEnvironment(display == QLatin1String("own"));
    // Other values are display names and go into DISPLAY as they stand; consoleEnvironment has
    // already removed the inherited one.
    if (display != QLatin1String("own") && display != QLatin1String("none"))
        environment.insert(QStringLiteral("DISPLAY"), display);
    if (condition == QLatin1String("ssh"))
        environment.insert(QStringLiteral("SSH_CONNECTION"),
                           QStringLiteral("192.0.2.10 52100 192.0.2.20 22"));

    NamedProgram agent(QStringLiteral("op-machine-check-agent"));
    if (condition == QLatin1String("program"))
        QVERIFY(agent.start());
    QProcess window;
    const QString title = QStringLiteral("OpMachineCheck Screen Share - live");
    if (condition == QLatin1String("window")) {
        window.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), title, QStringLiteral("-center"),
                                                  QStringLiteral("another program")});
        QVERIFY(window.waitForStarted(10000));
        // The process having started does not mean its window is up. Without this wait the check
        // could look too early and pass.
        QVERIFY(testsupport::waitForWindow(title, 20000));
    }
    const bool secondMonitor = condition == QLatin1String("second monitor");
    // Defines a logical monitor of 640 by 800 pixels, 640 pixels from the left edge and tied to no
    // output, so one virtual screen counts as two monitors.
    if (secondMonitor)
        QVERIFY(xrandr({QStringLiteral("--setmonitor"), QStringLiteral("OP-CHECK-SECOND"),
                        QStringLiteral("640/1x800/1+640+0"), QStringLiteral("none")}));

    const qsizetype logged = testsupport::readLogEvents().size();
    const QStringList arguments{QStringLiteral("--check-machine"), QStringLiteral("--config"), path};
    const Run run = condition == QLatin1String("traced") ? runTraced(arguments, environment)
                                                         : runCheck(arguments, environment);
    // Undone before any result is compared. A failed comparison returns at once, and a monitor
    // left behind would spoil later rows that expect exactly one.
    if (secondMonitor)
        QVERIFY(xrandr({QStringLiteral("--delmonitor"), QStringLiteral("OP-CHECK-SECOND")}));
    testsupport::stopProcess(window, 5000);

    // A configuration that does not load gives no heading and no result line: standard output
    // stays empty, and the row's lines are expected on the error stream.
    if (exitCode == 1) {
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        QCOMPARE(run.exitCode, exitCode);
        return;
    }
    // The count is fixed at one, so each row with exit code 3 must make exactly one check fail.
    const QString result =
        exitCode == 0 ? QStringLiteral("result: pass")
                      : QStringLiteral("result: FAIL (1 of 8 checks): a session would not start here");
    const QStringList expected =
        QStringList{QStringLiteral("Session requirements of %1:").arg(path)} + lines + QStringList{result};
    // Skipping empty parts drops the empty piece after the last line break, which leaves the ten
    // lines to compare one by one.
    QCOMPARE(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(testsupport::readLogEvents().size(), logged);
}

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
VELTRANA_TEST_MAIN(OperatorE2eTest)
#include "tst_e2e_operator.moc"
