// Nothing in the environment or on the command line opens the real engine to debugging or loads
// foreign code into it.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Linux: a socket in LISTEN state on that port, in any process.
bool listening(quint16 port)
{
    for (const QString &table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // sl local_address rem_address st ...; st 0A is LISTEN.
            if (fields.size() > 3 && fields.at(3) == "0A" &&
                fields.at(1).mid(fields.at(1).lastIndexOf(':') + 1).toUInt(nullptr, 16) == port)
                return true;
        }
    }
    return false;
}

} // namespace

class EngineEnvironmentE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void noDebuggingEndpoint_data();
    void noDebuggingEndpoint();
    void foreignCodeRefused_data();
    void foreignCodeRefused();

private:
    std::unique_ptr<DemoServer> server;
    QString configPath;
};

void EngineEnvironmentE2eTest::initTestCase()
{
    server = testsupport::startDemoServer();
    configPath = testsupport::writeJsonFile(QStringLiteral("engine.json"), testsupport::baseConfig(*server));
}

void EngineEnvironmentE2eTest::noDebuggingEndpoint_data()
{
    // %1 is the port.
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("extraArguments");
    QTest::newRow("remote debugging variable") << "QTWEBENGINE_REMOTE_DEBUGGING"
                                               << "127.0.0.1:%1" << QStringList();
    QTest::newRow("remote debugging variable, port only") << "QTWEBENGINE_REMOTE_DEBUGGING"
                                                          << "%1" << QStringList();
    QTest::newRow("chromium flags") << "QTWEBENGINE_CHROMIUM_FLAGS"
                                    << "--remote-debugging-port=%1" << QStringList();
    QTest::newRow("engine arguments after --")
        << QString() << QString()
        << QStringList{QStringLiteral("--"), QStringLiteral("--webEngineArgs"),
                       QStringLiteral("--remote-debugging-port=%1")};
}

void EngineEnvironmentE2eTest::noDebuggingEndpoint()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QStringList, extraArguments);

    const quint16 port = testsupport::freeLoopbackPort();
    QVERIFY(port > 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!variable.isEmpty())
        environment.insert(variable, value.arg(port));
    QStringList arguments{QStringLiteral("--candidate"), QStringLiteral("debug"), QStringLiteral("--config"),
                          configPath};
    for (const QString &argument : extraArguments)
        arguments.append(argument.contains(QLatin1String("%1")) ? argument.arg(port) : argument);

    const qsizetype loadMark = testsupport::recordedRequests(*server, QStringLiteral("/beacon")).size();
    QProcess process;
    const testsupport::Reaper reaper{process};
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(testsupport::veltranaPath(), arguments);
    QVERIFY(process.waitForStarted(10000));
    // The page has loaded, so the engine is fully up; give an endpoint time to appear.
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     return testsupport::recordedRequests(*server, QStringLiteral("/beacon")).size() >
                            loadMark;
                 },
                 60000),
             "the session's page never loaded");
    QTest::qWait(2000);
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY2(!listening(port), "a debugging endpoint listens");
    QVERIFY(!testsupport::acceptsConnection(port, 2000));

    process.terminate();
    QVERIFY(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(process.exitCode(), 0);
}

void EngineEnvironmentE2eTest::foreignCodeRefused_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("plugin path") << "QT_PLUGIN_PATH"
                                 << "/tmp/plugins"
                                 << "Environment variable not allowed: QT_PLUGIN_PATH";
    QTest::newRow("engine process") << "QTWEBENGINEPROCESS_PATH"
                                    << "/bin/true"
                                    << "Environment variable not allowed: QTWEBENGINEPROCESS_PATH";
    QTest::newRow("preload") << "LD_PRELOAD"
                             << "libm.so.6"
                             << "Environment variable not allowed: LD_PRELOAD";
}

void EngineEnvironmentE2eTest::foreignCodeRefused()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QString, text);

    const qsizetype loadMark = testsupport::recordedRequests(*server, QStringLiteral("/beacon")).size();
    const qsizetype logMark = testsupport::logTypes().size();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable, value);
    QProcess process;
    const testsupport::Reaper reaper{process};
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(testsupport::veltranaPath(), {QStringLiteral("--candidate"), QStringLiteral("foreign"),
                                                QStringLiteral("--config"), configPath});
    QVERIFY(process.waitForStarted(10000));
    const QString shown = testsupport::readMessageBoxText(QStringLiteral("Startup error"), 30000);
    QCOMPARE(shown, text);
    QVERIFY(testsupport::answerWindow(QStringLiteral("Startup error")));
    QVERIFY(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(process.exitCode(), 1);
    // Refused before anything started: no session, nothing logged, no page requested.
    QCOMPARE(testsupport::logTypes().size(), logMark);
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/beacon")).size(), loadMark);
}

VELTRANA_TEST_MAIN(EngineEnvironmentE2eTest)
#include "tst_e2e_engineenv.moc"
