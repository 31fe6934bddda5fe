// The security event log of the real executable, at the path the configuration names, while
// someone deletes it, links it away or swaps it during the session.
#include "core/SecurityEventLog.h"
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>

namespace {

// Keeps one real session running for the whole class and follows the event log it writes to the
// configured path. The setup starts the program, waits for the links page and leaves the keyboard
// focus on a link that is refused, so a later Return is enough to produce an event. The
// table-driven test disturbs the log, presses Return and reads back what is at the path; the crash
// test then signals the session process and reads on. The slots share the process and the paths,
// so they rely on running in declaration order and on the session outliving each disturbance.
QList<QJsonObject> eventsAt(const QString &path)
{
    QList<QJsonObject> events;
    QFile file(path);
    // A missing file gives an empty list, not a failure: the polls below read the path while the
    // log is deleted and not yet made again.
    if (!file.open(QIODevice::ReadOnly))
        return events;
    // The newline that ends the last record leaves an empty piece, skipped here. A line that is
    // not JSON still counts, as an empty object, so positions in the list match the non-blank
    // lines of the file.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            events.append(QJsonDocument::fromJson(line).object());
    }
    return events;
}

QStringList typesAt(const QString &path)
{
    QStringList types;
    for (const QJsonObject &event : eventsAt(path))
        types.append(event.value(QStringLiteral("type")).toString());
    return types;
}

} // namespace

class SecurityLogE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void logGoesWhereTheConfigurationSays();
    void changedLogIsPutBack_data();
    void changedLogIsPutBack();
    void crashGoesToTheSameLog();

private:
    std::unique_ptr<DemoServer> server;
    QProcess process;
    QString logPath;
    QString elsewhere;
    // Standard output gathered during setup until it holds a newline;
    // logGoesWhereTheConfigurationSays() looks for the log path in it.
    QString startLine;
};

void SecurityLogE2eTest::initTestCase()
{
    server = testsupport::startDemoServer();
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/links"));
    config.insert(QStringLiteral("rememberLastUrl"), false);
    // The program has to put the account name in place of %u: for an account "anna" the log is
    // expected in collected/anna, as logPath spells out.
    config.insert(QStringLiteral("securityLogPath"),
                  QDir::homePath() + QStringLiteral("/collected/%u/security-events.jsonl"));
    logPath = QDir::homePath() + QStringLiteral("/collected/") + SecurityEventLog::accountName() +
              QStringLiteral("/security-events.jsonl");
    const QString configPath = testsupport::writeJsonFile(QStringLiteral("logged.json"), config);

    // The candidate's environment points the user's data elsewhere; the log must not follow it.
    elsewhere = QDir::homePath() + QStringLiteral("/elsewhere");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), elsewhere);
    process.setProcessEnvironment(environment);
    // Only the error channel is forwarded. Standard output stays readable here, which the wait for
    // startLine needs.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(testsupport::veltranaPath(), {QStringLiteral("--candidate"), QStringLiteral("logged"),
                                                QStringLiteral("--config"), configPath});
    QVERIFY(process.waitForStarted(10000));
    QVERIFY2(testsupport::waitFor(
                 [&] { return typesAt(logPath).contains(QStringLiteral("secure_session_started")); }, 60000),
             "no session start at the configured path");
    QVERIFY(testsupport::waitFor(
        [&] {
            startLine += QString::fromUtf8(process.readAllStandardOutput());
            return startLine.contains(QLatin1Char('\n'));
        },
        20000));
    // The page reports its load through a /beacon request. A Tab sent before that could find no
    // link to focus.
    auto loaded = [&] {
        for (const QJsonObject &request : testsupport::recordedRequests(*server, QStringLiteral("/beacon"))) {
            if (request.value(QStringLiteral("query")).toString().contains(QLatin1String("event=load")))
                return true;
        }
        return false;
    };
    QVERIFY2(testsupport::waitFor(loaded, 60000), "start page never loaded");
    // The first link leads to a foreign host: every Return on it is a blocked navigation.
    testsupport::activateWindow(testsupport::sessionWindowTitle());
    // Tab without Return: the link gets the focus but is not followed yet. changedLogIsPutBack()
    // relies on that focus in each of its rows.
    testsupport::xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
}

void SecurityLogE2eTest::cleanupTestCase()
{
    process.terminate();
    if (!testsupport::waitForExit(process, 20000))
        testsupport::stopProcess(process);
}

void SecurityLogE2eTest::logGoesWhereTheConfigurationSays()
{
    QCOMPARE(typesAt(logPath).mid(0, 2), (QStringList{QStringLiteral("capture_protection_disabled"),
                                                      QStringLiteral("secure_session_started")}));
    // The semicolon pins the end of the path, so a longer path that merely begins with logPath
    // does not match.
    QVERIFY(startLine.contains(QStringLiteral("security log: ") + logPath + QLatin1Char(';')));
    QVERIFY2(!QFileInfo::exists(elsewhere +
                                QStringLiteral("/YourOrganization/Veltrana/logs/security-events.jsonl")),
             "the log followed XDG_DATA_HOME");
    QVERIFY(!QFileInfo::exists(SecurityEventLog::defaultPath()));
    // Readable by the account that writes it (and the collector, root) only.
    QCOMPARE(QFileInfo(logPath).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
}

void SecurityLogE2eTest::changedLogIsPutBack_data()
{
    // "change" picks the disturbance, "found" is the detail expected in the tamper note. Losing
    // the directory is reported just like losing the file: both expect "deleted".
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("found");
    QTest::newRow("deleted") << "delete"
                             << "deleted";
    QTest::newRow("symlink to /dev/null") << "devnull"
                                          << "symlink to /dev/null";
    QTest::newRow("replaced by another file") << "replace"
                                              << "replaced";
    QTest::newRow("its directory deleted") << "directory"
                                           << "deleted";
}

// Whatever took the log's place, the next event is in a file at the path, right after the line
// that says what was found there.
void SecurityLogE2eTest::changedLogIsPutBack()
{
    QFETCH(QString, change);
    QFETCH(QString, found);
    // No row starts a program of its own, so a session lost in an earlier row has to show here and
    // not as a log timeout.
    QVERIFY(process.state() == QProcess::Running);
    QByteArray kept;
    if (change == QLatin1String("delete")) {
        QVERIFY(QFile::remove(logPath));
    } else if (change == QLatin1String("devnull")) {
        QVERIFY(QFile::remove(logPath));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), logPath));
    } else if (change == QLatin1String("replace")) {
        // The planted file is made beside the log, so the rename stays within one directory and
        // puts it in place in a single step.
        const QString swap = logPath + QStringLiteral(".swap");
        QFile file(swap);
        QVERIFY(file.open(QIODevice::WriteOnly));
        kept = R"({"candidateId":"x","detail":"","timestamp":"2026-01-01T00:00:00.000Z","type":"planted"})"
               "\n";
        file.write(kept);
        file.close();
        // std::rename replaces an existing target; QFile::rename would refuse, as the log is still
        // there.
        QCOMPARE(std::rename(QFile::encodeName(swap).constData(), QFile::encodeName(logPath).constData()), 0);
    } else if (change == QLatin1String("directory")) {
        QVERIFY(QDir(QFileInfo(logPath).absolutePath()).removeRecursively());
    }

    testsupport::activateWindow(testsupport::sessionWindowTitle());
    testsupport::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    // An old blocked navigation cannot satisfy this, as each change takes the former log away.
    // While the link to /dev/null stands, the path reads as empty and the wait goes on.
    auto blockedLast = [&] {
        const QStringList types = typesAt(logPath);
        return !types.isEmpty() && types.last() == QLatin1String("navigation_blocked");
    };
    QVERIFY2(testsupport::waitFor(blockedLast, 15000), "the blocked navigation is not in a log at the path");

    const QFileInfo info(logPath);
    // Both checks are needed: isFile() follows links, so it alone would accept a link to a regular
    // file.
    QVERIFY(!info.isSymLink());
    QVERIFY(info.isFile());
    const QList<QJsonObject> events = eventsAt(logPath);
    const QStringList types = typesAt(logPath);
    // A new file starts with the note; a planted one keeps its lines, and the note follows them.
    const qsizetype note = kept.isEmpty() ? 0 : 1;
    // With a planted line at index 0 the note is expected at 1, otherwise at 0. The count then
    // rules out a second note further down.
    QCOMPARE(types.indexOf(QStringLiteral("security_log_tampered")), note);
    QCOMPARE(types.count(QStringLiteral("security_log_tampered")), 1);
    QCOMPARE(events.at(note).value(QStringLiteral("detail")).toString(), found);
    QCOMPARE(events.at(note).value(QStringLiteral("candidateId")).toString(), QStringLiteral("logged"));
    QCOMPARE(events.last().value(QStringLiteral("detail")).toString(),
             QStringLiteral("https://evil.test/steal"));
    if (!kept.isEmpty()) {
        QFile file(logPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith(kept));
    }
}

// The supervisor writes the crash of its session where the session wrote, not where the
// environment points.
void SecurityLogE2eTest::crashGoesToTheSameLog()
{
    const qint64 session = testsupport::sessionProcessId(process.processId());
    // Must hold before the kill: a process id of 0 would signal this test's own process group, and
    // -1 every process it may signal.
    QVERIFY(session > 0);
    QCOMPARE(::kill(pid_t(session), SIGSEGV), 0);
    QVERIFY2(testsupport::waitFor(
                 [&] { return typesAt(logPath).contains(QStringLiteral("session_crashed")); }, 20000),
             "the crash is not in the configured log");
    // Only a start after the crash counts: [started, crashed] is cut to [crashed] and the wait
    // goes on, [started, crashed, started] passes.
    QVERIFY(testsupport::waitFor(
        [&] {
            const QStringList types = typesAt(logPath);
            return types.mid(types.lastIndexOf(QStringLiteral("session_crashed")))
                .contains(QStringLiteral("secure_session_started"));
        },
        60000));
    QVERIFY(!QFileInfo::exists(elsewhere +
                               QStringLiteral("/YourOrganization/Veltrana/logs/security-events.jsonl")));
}

VELTRANA_TEST_MAIN(SecurityLogE2eTest)
#include "tst_e2e_securitylog.moc"
