// The tracker interface as documented in docs/tracker-openapi.yaml, checked against what the real
// executable sends in a session and what the demo tracker answers.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <algorithm>

namespace {

// VELTRANA_SOURCE_DIR has to be defined as a string literal, because the compiler joins it to the
// rest of the path by literal concatenation.
const QString protocolDir = QStringLiteral(VELTRANA_SOURCE_DIR "/tests/protocol");
const QString specPath = QStringLiteral(VELTRANA_SOURCE_DIR "/docs/tracker-openapi.yaml");

// Without waiting for the activation, then a pause: how a person would press them.
void key(const QString &keys)
{
    testsupport::activateWindow(testsupport::sessionWindowTitle(), false);
    QTest::qWait(300);
    testsupport::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

} // namespace

// One real session is run in initTestCase() and its requests are kept; each row of protocol() then
// hands them to check-protocol.mjs together with the address of the same demo tracker. A row may
// spoil one input first (the description, the tracker's state or the report body) and expects the
// script to notice. Rows share the server and the recording, so a row changes only copies or state
// that cleanup() resets.
class ProtocolE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void protocol_data();
    void protocol();
    void cleanup();

private:
    // Asks the server's recording afresh on each call, so it can serve as the condition of a
    // waitFor() loop.
    int count(const QString &path) const { return int(testsupport::recordedRequests(*server, path).size()); }

    // Outlives initTestCase(), since the script questions it again in every row.
    std::unique_ptr<DemoServer> server;
    // Copied from the server once the session's process has ended, so what the script asks later
    // is not in it. Rows must treat it as read-only.
    QJsonArray sessionRequests;
};

void ProtocolE2eTest::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip all rows, so a missing validator shows up
    // here, before a session is started.
    QVERIFY2(
        QFile::exists(protocolDir + QStringLiteral("/node_modules/@apidevtools/swagger-parser/package.json")),
        "the validator is not installed: run scripts/install-deps.sh test (npm ci in tests/protocol)");
    server = testsupport::startDemoServer();
    QJsonObject config = testsupport::baseConfig(*server);
    // The problem in this address decides which path is awaited below: two-sum here leads to
    // /actions/pattern-fit/two-sum.
    config.insert(QStringLiteral("startUrl"),
                  server->baseUrl().toString() + QStringLiteral("/?view=practice&problem=two-sum"));
    config.insert(QStringLiteral("rememberLastUrl"), false);
    config.insert(QStringLiteral("examStatusToken"), QStringLiteral("exam-token"));
    config.insert(QStringLiteral("focusSessionToken"), QStringLiteral("report-token"));
    config.insert(QStringLiteral("trackerApiToken"), QStringLiteral("api-token"));
    const QString path = testsupport::writeJsonFile(QStringLiteral("protocol.json"), config);

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(
        testsupport::veltranaPath(),
        {QStringLiteral("--candidate"), QStringLiteral("cand-protocol"), QStringLiteral("--config"), path});
    // From here on a failed check returns at once, and the destructor of QProcess kills the
    // executable if it is still running.
    QVERIFY(process.waitForStarted(10000));
    QVERIFY2(testsupport::waitFor([&] { return count(QStringLiteral("/actions/exam-status")) >= 1; }, 60000),
             "no exam-status poll");
    QVERIFY(testsupport::waitFor([&] { return testsupport::windowExists(testsupport::sessionWindowTitle()); },
                                 20000));
    QTest::qWait(1000);
    testsupport::dismissFullScreenWarnings();
    // Opens the info panel, which is what triggers the pattern-fit request; without it the
    // recording would lack getPatternFit, which the first row demands.
    key(QStringLiteral("ctrl+alt+i"));
    QVERIFY2(testsupport::waitFor([&] { return count(QStringLiteral("/actions/pattern-fit/two-sum")) >= 1; },
                                  30000),
             "the info panel did not ask the tracker");
    testsupport::dismissFullScreenWarnings();
    // Ends the session. The summary box it brings up must stay open until the report has been
    // seen, and is answered only after that.
    key(QStringLiteral("ctrl+alt+shift+F12"));
    QVERIFY2(testsupport::waitFor([] { return testsupport::windowExists(QStringLiteral("Session ended")); },
                                  20000),
             "no summary box");
    // The report goes out while the summary box is open.
    QVERIFY2(
        testsupport::waitFor([&] { return count(QStringLiteral("/actions/focus-sessions")) == 1; }, 20000),
        qPrintable([&] {
            // For the failure message: the last 20 characters of every recorded path, e.g.
            // "tions/focus-sessions" for /actions/focus-sessions, followed by the log types.
            QStringList paths;
            for (const QJsonValue &r : std::as_const(server->recorded))
                paths.append(r.toObject().value(QStringLiteral("path")).toString().right(20));
            return paths.join(QLatin1Char(' ')) + testsupport::logTypes().join(QLatin1Char(','));
        }()));
    QVERIFY(testsupport::answerWindow(QStringLiteral("Session ended")));
    // The recording is taken only after the process is gone, so no request of the session can
    // still be added to it.
    QVERIFY(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
    sessionRequests = server->recorded;
}

// A scenario is "name=value" for the demo tracker's state, tamperedReportKey names a member added
// to the report body, and expectedLine is only the beginning of an output line. Empty strings
// leave the input as it is. The rows with exit code 1 prove that the script does reject bad input.
void ProtocolE2eTest::protocol_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("tamperedReportKey");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expectedLine");

    QTest::newRow("the session and the demo tracker")
        << specPath << QString() << QString() << 0 << QStringLiteral("ok: postFocusSessionReport request");
    QTest::newRow("exam status with a text flag")
        << specPath << QStringLiteral("examBody={\"active\":\"yes\",\"status\":\"active\"}") << QString() << 1
        << QStringLiteral("FAIL: getExamStatus answer: /active must be boolean");
    QTest::newRow("report body the description does not allow")
        << specPath << QString() << QStringLiteral("candidateId") << 1
        << QStringLiteral(
               "FAIL: postFocusSessionReport request: body: / must NOT have additional properties");
    QTest::newRow("problem list cut short")
        << specPath << QStringLiteral("problemListBroken=true") << QString() << 1
        << QStringLiteral("FAIL: getProblemList answer: not JSON");
    // "broken" is a marker, not a path: protocol() replaces it with a damaged copy of the
    // description. Only the prefix is expected, so the wording of the parser's message is left
    // open.
    QTest::newRow("description with a dangling reference")
        << QStringLiteral("broken") << QString() << QString() << 1 << QStringLiteral("FAIL: ");
}

void ProtocolE2eTest::protocol()
{
    QFETCH(QString, spec);
    QFETCH(QString, scenario);
    QFETCH(QString, tamperedReportKey);
    QFETCH(int, exitCode);
    QFETCH(QString, expectedLine);

    if (spec == QLatin1String("broken")) {
        QFile original(specPath);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QByteArray text = original.readAll();
        // Without this check a renamed schema would make the replacement below do nothing, and the
        // row would run on an intact description.
        QVERIFY(text.contains("#/components/schemas/ExamStatus"));
        text.replace("#/components/schemas/ExamStatus", "#/components/schemas/NoSuchSchema");
        spec = testsupport::writeFile(QStringLiteral("broken-openapi.yaml"), text);
    }
    if (!scenario.isEmpty()) {
        // Takes everything after the first '=', so the value may contain further ones.
        // "problemListBroken=true" gives the name problemListBroken and the boolean true; the
        // examBody row keeps its JSON as text.
        const QString value = scenario.section(QLatin1Char('='), 1);
        // The demo's switches are booleans, its answers text.
        server->state.insert(scenario.section(QLatin1Char('='), 0, 0),
                             value == QLatin1String("true") ? QJsonValue(true) : QJsonValue(value));
    }
    QJsonArray requests = sessionRequests;
    if (!tamperedReportKey.isEmpty()) {
        for (int i = 0; i < requests.size(); ++i) {
            QJsonObject request = requests.at(i).toObject();
            if (request.value(QStringLiteral("path")).toString() != QLatin1String("/actions/focus-sessions"))
                continue;
            // The recorded body is text, so it is parsed, extended and serialised again; other
            // members keep their values and the added one is the only violation introduced.
            QJsonObject body =
                QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object();
            body.insert(tamperedReportKey, QStringLiteral("x"));
            request.insert(QStringLiteral("body"),
                           QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
            // at() and toObject() gave copies, so the changed request has to be put back into the
            // array.
            requests.replace(i, request);
        }
    }
    const QString requestsPath =
        testsupport::writeFile(QStringLiteral("requests.json"), QJsonDocument(requests).toJson());

    QProcess node;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Node reads this variable only at start-up and adds the certificates in the file to its
    // built-in roots, so it must be set before start().
    environment.insert(QStringLiteral("NODE_EXTRA_CA_CERTS"), testsupport::caCertificatePath());
    node.setProcessEnvironment(environment);
    // Puts error output into the same stream, so the searches below also cover what node prints
    // there.
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(QStringLiteral("node"),
               {protocolDir + QStringLiteral("/check-protocol.mjs"), QStringLiteral("--spec"), spec,
                QStringLiteral("--base"), server->baseUrl().toString(), QStringLiteral("--requests"),
                requestsPath, QStringLiteral("--toolbar"),
                QStringLiteral(VELTRANA_SOURCE_DIR "/src/browser/ToolbarOverlay.cpp")});
    QVERIFY(node.waitForStarted(10000));
    // The demo tracker answers from this thread: keep the event loop turning while node asks it.
    QVERIFY(testsupport::waitFor([&] { return node.state() == QProcess::NotRunning; }, 60000));
    const QString output = QString::fromUtf8(node.readAll());
    qInfo().noquote() << output;
    // Checked before the exit code, which means nothing if the process crashed.
    QCOMPARE(node.exitStatus(), QProcess::NormalExit);
    QCOMPARE(node.exitCode(), exitCode);
    const QStringList lines = output.split(QLatin1Char('\n'));
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [&](const QString &line) { return line.startsWith(expectedLine); }),
             qPrintable(expectedLine));
    // The exit code and one matching line would not reveal a FAIL line elsewhere in the output, so
    // the good row searches all of it.
    if (exitCode == 0) {
        QVERIFY(!output.contains(QLatin1String("FAIL")));
        // Every tracker operation was reached by the real session, not only by samples.
        for (const char *operation :
             {"getExamStatus", "getProfile", "getCoverageSummary", "getClusterForProblem", "getSeries",
              "getPatternFit", "postFocusSessionReport"})
            QVERIFY2(output.contains(QStringLiteral("ok: %1 request").arg(QLatin1String(operation))),
                     operation);
    }
}

// Qt Test calls this after every row, even a failed one, so a switch such as problemListBroken
// cannot reach the next row.
void ProtocolE2eTest::cleanup()
{
    server->state = QJsonObject();
}

VELTRANA_TEST_MAIN(ProtocolE2eTest)
#include "tst_e2e_protocol.moc"
