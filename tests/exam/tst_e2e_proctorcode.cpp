// The proctor's code through the real executable: hashed by `--hash-proctor-code`, typed with
// xdotool into the box the locked session offers on this test's own X display.
#include "core/SecurityEventLog.h"
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>

namespace {

using testsupport::logCount;
using testsupport::logHas;
using testsupport::xdotool;

// These titles are how the tests find the windows on the display, so they must match the program's
// wording exactly. The refusal title is the same text that tst_examrules.cpp expects from
// examstatus::refusalTitle().
const QString refusalTitle = QStringLiteral("Exam in progress");
const QString codeTitle = QStringLiteral("Proctor code");

// The default exit code of -1 stands for a run that gave no usable result. It cannot be mistaken
// for the 0 or 1 that the tests expect.
struct CommandResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program once and waits for it to end, with input as the whole of its standard input. A
// run that does not start within 10 s, or does not finish within 60 s, comes back as a default
// CommandResult with empty output, so the caller's comparison of the exit code fails.
CommandResult runVeltrana(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(testsupport::veltranaPath(), arguments);
    CommandResult result;
    if (!process.waitForStarted(10000))
        return result;
    process.write(input);
    // Closing the channel gives the program its end of input. Without it, the rows that send no
    // line end, or nothing at all, could leave the program waiting for more until the 60 s run
    // out.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        testsupport::stopProcess(process);
        return result;
    }
    // QProcess::exitCode() means something only after a normal exit, so a crash is turned into -1
    // here.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Types into the code box as the proctor does: the box in front, the text, then Return.
void typeCode(const QString &code)
{
    testsupport::activateWindow(codeTitle);
    // The delay is 30 ms between keystrokes.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), code});
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
}

// Reads the box afresh on each poll, because its text changes while a wait counts down. A part of
// the text is enough for a match, so callers must pass words that tell one state from the next,
// such as the number of tries.
bool codeBoxSays(const QString &text, int timeoutMs)
{
    return testsupport::waitFor(
        [&] { return testsupport::readMessageBoxText(codeTitle, 5000).contains(text); }, timeoutMs);
}

} // namespace

class ProctorCodeE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void hashCommand_data();
    void hashCommand();
    void hashCommandOnTerminalDoesNotEcho();
    void malformedCodeStopsTheCheck();
    void proctorCodeEndsTheLockedSession();

private:
    // One server serves the whole class, and what a test puts in its state stays there for the
    // tests after it. Qt Test runs the slots in the order they are declared, and the one test that
    // changes the state is declared last.
    std::unique_ptr<DemoServer> server;
};

// Qt Test calls this once before the other slots, which dereference server without checking it.
void ProctorCodeE2eTest::initTestCase()
{
    server = testsupport::startDemoServer();
}

// Each row gives the bytes on standard input, the exit code and the whole of standard error. A
// code is accepted with a line feed, with a carriage return and line feed, or with no line end.
void ProctorCodeE2eTest::hashCommand_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::newRow("a code") << QByteArray("4711-open\n") << 0 << QString();
    QTest::newRow("a code without line end") << QByteArray("4711-open") << 0 << QString();
    QTest::newRow("a Windows line end") << QByteArray("4711-open\r\n") << 0 << QString();
    const QString empty = QStringLiteral("The proctor code is empty; give it on standard input.\n");
    // No input and a bare line end must give the same message: a line end alone does not count as
    // a code.
    QTest::newRow("nothing") << QByteArray() << 1 << empty;
    QTest::newRow("an empty line") << QByteArray("\n") << 1 << empty;
    // 2000 bytes is well past the limit of 1024 that the message names.
    QTest::newRow("too long") << QByteArray(2000, 'x') << 1
                              << QStringLiteral("The proctor code is longer than 1024 bytes.\n");
}

// One line on standard output, in the form the configuration takes; the code itself is never printed.
void ProctorCodeE2eTest::hashCommand()
{
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    const CommandResult result = runVeltrana({QStringLiteral("--hash-proctor-code")}, input);
    QCOMPARE(result.exitCode, exitCode);
    // The whole of standard error is compared, so a successful run must also print no warning
    // there.
    QCOMPARE(QString::fromUtf8(result.err), error);
    if (exitCode != 0) {
        // A failed run leaves standard output empty, so a script that captures it cannot take an
        // error text for a hash.
        QVERIFY(result.out.isEmpty());
        return;
    }
    // The lengths follow from base64: 22 characters and two padding signs hold 16 bytes of salt,
    // 43 characters and one padding sign hold 32 bytes of hash. The closing line feed is part of
    // the pattern.
    static const QRegularExpression form(
        QStringLiteral("^pbkdf2-sha256\\$600000\\$[A-Za-z0-9+/]{22}==\\$[A-Za-z0-9+/]{43}=\\n$"));
    QVERIFY2(form.match(QString::fromLatin1(result.out)).hasMatch(), result.out.constData());
    QVERIFY(!result.out.contains("4711"));

    // The program takes the line as it is: the operator's check passes it.
    QJsonObject config = testsupport::baseConfig(*server);
    // The output ends in a line feed, which trimmed() takes off before the hash goes into the
    // JSON.
    config.insert(QStringLiteral("proctorCode"), QString::fromLatin1(result.out.trimmed()));
    const QString path = testsupport::writeJsonFile(QStringLiteral("hashed.json"), config);
    const CommandResult check =
        runVeltrana({QStringLiteral("--check-config"), QStringLiteral("--config"), path}, QByteArray());
    QCOMPARE(QString::fromUtf8(check.out), path + QStringLiteral(": OK\n"));
    QCOMPARE(check.exitCode, 0);
}

// On a terminal (a pseudo-terminal here) the prompt shows and the code typed does not.
void ProctorCodeE2eTest::hashCommandOnTerminalDoesNotEcho()
{
    // Python's pty.fork() gives the program a real terminal as its input and output. The script
    // waits for the prompt before it types, since text sent earlier could be echoed before the
    // program has had its chance to turn echo off. It then copies what the terminal showed to its
    // own output and passes the program's exit code on. The raw string keeps each \n as two
    // characters, for Python to interpret.
    static const char script[] = R"(
import os, pty, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "--hash-proctor-code"])
out = b""
def read_until(done):
    global out
    end = time.time() + 30
    while time.time() < end and not done(out):
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
read_until(lambda o: b"Proctor code: " in o)
os.write(fd, b"typed-4711\n")
read_until(lambda o: b"pbkdf2-sha256$" in o and o.endswith(b"\n"))
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(out)
sys.exit(os.waitstatus_to_exitcode(status))
)";
    QProcess terminal;
    terminal.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), QString::fromLatin1(script), testsupport::veltranaPath()});
    QVERIFY(terminal.waitForFinished(60000));
    // A failure of the script itself also ends up here as a nonzero code.
    QCOMPARE(terminal.exitCode(), 0);
    const QByteArray screen = terminal.readAllStandardOutput();
    QVERIFY2(screen.startsWith("Proctor code: "), screen.constData());
    QVERIFY2(!screen.contains("typed-4711"), screen.constData());
    // The leading line feed requires the hash to start on a line of its own, not behind the
    // prompt.
    QVERIFY2(screen.contains("\npbkdf2-sha256$600000$"), screen.constData());
}

// A code written in clear into the configuration is reported on standard output with exit code 1.
// Comparing the whole output also proves that the message does not repeat the code.
void ProctorCodeE2eTest::malformedCodeStopsTheCheck()
{
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("proctorCode"), QStringLiteral("4711-open"));
    const QString path = testsupport::writeJsonFile(QStringLiteral("clear-code.json"), config);
    const CommandResult check =
        runVeltrana({QStringLiteral("--check-config"), QStringLiteral("--config"), path}, QByteArray());
    QCOMPARE(check.exitCode, 1);
    QCOMPARE(QString::fromUtf8(check.out),
             path +
                 QStringLiteral(": error: proctorCode is not a hash from --hash-proctor-code: it is not of "
                                "the form pbkdf2-sha256$<iterations>$<salt>$<hash>\n"));
}

// The tracker says an exam runs and then goes away. Ctrl+Alt+Shift+F12 brings the refusal box;
// its "Proctor code…" opens the code box. Wrong codes are refused with a wait that doubles and is
// shown; the right one lifts the lock and the session ends.
void ProctorCodeE2eTest::proctorCodeEndsTheLockedSession()
{
    // The hash has to be made first, because the configuration below carries it.
    const CommandResult hashed = runVeltrana({QStringLiteral("--hash-proctor-code")}, "right-4711\n");
    QCOMPARE(hashed.exitCode, 0);

    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("examStatusToken"), QStringLiteral("e2e-exam"));
    // Polling every 2 s lets the program notice the outage well within the 20 s allowed for it
    // below.
    config.insert(QStringLiteral("examPollIntervalMs"), 2000);
    config.insert(QStringLiteral("proctorCode"), QString::fromLatin1(hashed.out.trimmed()));
    // The exam must already be running on the server when the program starts, since the test waits
    // for the lock before it does anything else.
    server->state = QJsonObject{{QStringLiteral("examActive"), true}};
    const QString path = testsupport::writeJsonFile(QStringLiteral("proctor-e2e.json"), config);

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(testsupport::veltranaPath(), {QStringLiteral("--candidate"), QStringLiteral("cand-proctor"),
                                                QStringLiteral("--config"), path});
    // Set up before the first QVERIFY, which returns from the function when it fails. Being
    // declared after process, it is destroyed first, while the process object still exists.
    testsupport::Reaper reaper{process};
    QVERIFY(process.waitForStarted(10000));
    QVERIFY2(testsupport::waitFor([] { return logHas(QStringLiteral("exam_lockdown_engaged")); }, 60000),
             "the running exam was not seen");
    // The outage may begin only after the lock is in the log; otherwise there would be no running
    // exam for the program to hold on to. The insert leaves examActive as it was.
    server->state.insert(QStringLiteral("examHttpStatus"), 500);
    QVERIFY2(testsupport::waitFor([] { return logHas(QStringLiteral("exam_status_unavailable")); }, 20000),
             "the outage was not logged");
    QCOMPARE(testsupport::logDetails(QStringLiteral("exam_status_unavailable")), QStringList{"HTTP 500"});
    testsupport::dismissFullScreenWarnings();

    testsupport::pressKeys(QStringLiteral("ctrl+alt+shift+F12"));
    QVERIFY2(testsupport::waitForWindow(refusalTitle, 20000), "no refusal box");
    QVERIFY(testsupport::waitFor([] { return logHas(QStringLiteral("session_end_refused")); }, 10000));
    // OK has the focus; the one other button is a Tab away.
    testsupport::activateWindow(refusalTitle);
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Tab")});
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("space")});
    QVERIFY2(testsupport::waitForWindow(codeTitle, 20000), "no code box");

    typeCode(QStringLiteral("guess-one"));
    // An exact count of log entries shows that one typed code made one rejected try.
    QVERIFY(
        testsupport::waitFor([] { return logCount(QStringLiteral("proctor_code_rejected")) == 1; }, 20000));
    // The next guess waits until the box says that trying is possible again, so it does not fall
    // into the running wait. The number of tries appears in the text from the second failure on.
    QVERIFY2(codeBoxSays(QStringLiteral("Wrong code. You can try again."), 30000),
             "the first wait did not end");
    typeCode(QStringLiteral("guess-two"));
    QVERIFY(
        testsupport::waitFor([] { return logCount(QStringLiteral("proctor_code_rejected")) == 2; }, 20000));
    QVERIFY2(codeBoxSays(QStringLiteral("Wrong code (2 tries). You can try again."), 30000),
             "the second wait did not end");
    typeCode(QStringLiteral("guess-three"));
    QVERIFY(
        testsupport::waitFor([] { return logCount(QStringLiteral("proctor_code_rejected")) == 3; }, 20000));
    // Four seconds now: long enough to be read off the box while it counts down.
    const QString shown = testsupport::readMessageBoxText(codeTitle, 10000);
    // Reading the box takes time, so whichever second of the four is showing is accepted.
    QVERIFY2(QRegularExpression(QStringLiteral("Wrong code \\(3 tries\\)\\. Next try in [1-4] s\\."))
                 .match(shown)
                 .hasMatch(),
             qPrintable(shown));
    QCOMPARE(testsupport::logDetails(QStringLiteral("proctor_code_rejected")),
             (QStringList{QStringLiteral("failure 1, next try in 1 s"),
                          QStringLiteral("failure 2, next try in 2 s"),
                          QStringLiteral("failure 3, next try in 4 s")}));
    // Three wrong codes must neither end the program nor close the session.
    QVERIFY(process.state() == QProcess::Running);
    QVERIFY(!logHas(QStringLiteral("secure_session_ended")));

    QVERIFY2(codeBoxSays(QStringLiteral("Wrong code (3 tries). You can try again."), 30000),
             "the third wait did not end");
    typeCode(QStringLiteral("right-4711"));
    QVERIFY2(testsupport::waitForWindow(QStringLiteral("Session ended"), 30000), "no summary box");
    QVERIFY(testsupport::answerWindow(QStringLiteral("Session ended")));
    QVERIFY2(testsupport::waitForExit(process, 30000), "the program kept running");
    QCOMPARE(process.exitCode(), 0);

    const QStringList types = testsupport::logTypes();
    const qsizetype overridden = types.indexOf(QStringLiteral("exam_lock_overridden"));
    // indexOf gives -1 for a missing entry, so this requires the override to be in the log and not
    // to be its first entry.
    QVERIFY(overridden > 0);
    // The end of the session must directly follow the override, with no other event between them.
    QCOMPARE(types.indexOf(QStringLiteral("secure_session_ended")), overridden + 1);
    QCOMPARE(testsupport::logDetails(QStringLiteral("exam_lock_overridden")),
             QStringList{QStringLiteral("tracker unavailable")});
    // The log is searched as raw bytes, so a code would be found in whatever field it stood. Wrong
    // guesses count as well as the right code.
    QFile log(SecurityEventLog::defaultPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray written = log.readAll();
    for (const char *code : {"right-4711", "guess-one", "guess-two", "guess-three"})
        QVERIFY2(!written.contains(code), code);
}

VELTRANA_TEST_MAIN(ProctorCodeE2eTest)

#include "tst_e2e_proctorcode.moc"
