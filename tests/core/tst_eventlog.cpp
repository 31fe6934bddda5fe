#include "core/SecurityEventLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

QList<QByteArray> logLines()
{
    QFile file(SecurityEventLog::defaultPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class EventLogTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void lineFormat_data();
    void lineFormat();
    void timestampIsUtcWithMilliseconds();
    void appendsAcrossSessions();
    void pathUnderAppData();
    void unwritableLocationIsSilent();
    void concurrentWritersNeverInterleave();
};

void EventLogTest::init()
{
    QFile::remove(SecurityEventLog::defaultPath());
}

void EventLogTest::lineFormat_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty detail")
        << QStringLiteral("close_blocked") << QString()
        << QByteArray(
               R"({"candidateId":"c-1","detail":"","timestamp":"2025-03-01T08:15:30.250Z","type":"close_blocked"})");
    QTest::newRow("url detail")
        << QStringLiteral("navigation_blocked") << QStringLiteral("https://evil.test/a?b=c")
        << QByteArray(
               R"({"candidateId":"c-1","detail":"https://evil.test/a?b=c","timestamp":"2025-03-01T08:15:30.250Z","type":"navigation_blocked"})");
    QTest::newRow("quotes, backslash, line breaks")
        << QStringLiteral("x") << QStringLiteral("a\"b\\c\nd\re")
        << QByteArray(
               R"({"candidateId":"c-1","detail":"a\"b\\c\nd\re","timestamp":"2025-03-01T08:15:30.250Z","type":"x"})");
    QTest::newRow("unicode")
        << QStringLiteral("x") << QStringLiteral("Größe ✓")
        << QByteArray("{\"candidateId\":\"c-1\",\"detail\":\"Gr\xc3\xb6\xc3\x9f"
                      "e \xe2\x9c\x93\",\"timestamp\":\"2025-03-01T08:15:30.250Z\",\"type\":\"x\"}");
}

void EventLogTest::lineFormat()
{
    QFETCH(QString, type);
    QFETCH(QString, detail);
    QFETCH(QByteArray, expected);
    const QDateTime when(QDate(2025, 3, 1), QTime(8, 15, 30, 250), Qt::UTC);
    const QByteArray line = SecurityEventLog::formatLine(QStringLiteral("c-1"), type, detail, when);
    QCOMPARE(line, expected);
    QVERIFY(!line.contains('\n'));
}

void EventLogTest::timestampIsUtcWithMilliseconds()
{
    {
        SecurityEventLog log(QStringLiteral("cand"));
        QVERIFY(log.isOpen());
        log.logEvent(QStringLiteral("secure_session_started"));
        // Flushed before the call returns: readable while the log is still open.
        QCOMPARE(logLines().size(), 1);
    }
    const QJsonObject object = QJsonDocument::fromJson(logLines().first()).object();
    QCOMPARE(object.keys(), (QStringList{QStringLiteral("candidateId"), QStringLiteral("detail"),
                                         QStringLiteral("timestamp"), QStringLiteral("type")}));
    const QString timestamp = object.value(QStringLiteral("timestamp")).toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                 .match(timestamp)
                 .hasMatch(),
             qPrintable(timestamp));
    const QDateTime parsed = QDateTime::fromString(timestamp, Qt::ISODateWithMs);
    QVERIFY(qAbs(parsed.msecsTo(QDateTime::currentDateTimeUtc())) < 60000);
}

void EventLogTest::appendsAcrossSessions()
{
    {
        SecurityEventLog first(QStringLiteral("a"));
        first.logEvent(QStringLiteral("one"), QStringLiteral("1"));
    }
    {
        SecurityEventLog second(QStringLiteral("b"));
        second.logEvent(QStringLiteral("two"));
        second.logEvent(QStringLiteral("three"));
    }
    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(QJsonDocument::fromJson(lines[0]).object().value(QStringLiteral("candidateId")).toString(),
             QStringLiteral("a"));
    QCOMPARE(QJsonDocument::fromJson(lines[2]).object().value(QStringLiteral("type")).toString(),
             QStringLiteral("three"));
}

void EventLogTest::pathUnderAppData()
{
    QCoreApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltrana"));
    QCOMPARE(SecurityEventLog::defaultPath(),
             QDir::homePath() +
                 QStringLiteral("/.local/share/YourOrganization/Veltrana/logs/security-events.jsonl"));
}

void EventLogTest::unwritableLocationIsSilent()
{
    // A regular file where the data directory should be: not even root can create the log there.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString blocker = QDir::homePath() + QStringLiteral("/blocker");
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_DATA_HOME", blocker.toUtf8());
    {
        SecurityEventLog log(QStringLiteral("c"));
        QVERIFY(!log.isOpen());
        log.logEvent(QStringLiteral("ignored"), QStringLiteral("nothing"));
    }
    QVERIFY(!QFile::exists(SecurityEventLog::defaultPath()));
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
}

void EventLogTest::concurrentWritersNeverInterleave()
{
    // Two processes append 300 long lines each to the same file.
    const QString self = QCoreApplication::applicationFilePath();
    QList<QProcess *> writers;
    for (int i = 0; i < 2; ++i) {
        auto *process = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELTRANA_LOG_WRITER"), QString::number(i));
        process->setProcessEnvironment(environment);
        process->start(self, {});
        writers.append(process);
    }
    for (QProcess *process : writers)
        QVERIFY(process->waitForFinished(60000));
    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 600);
    for (const QByteArray &line : lines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), line.left(80).constData());
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltrana"));
    if (qEnvironmentVariableIsSet("VELTRANA_LOG_WRITER")) {
        SecurityEventLog log(QStringLiteral("writer-") + qEnvironmentVariable("VELTRANA_LOG_WRITER"));
        const QString detail(3000, u'x');
        for (int i = 0; i < 300; ++i)
            log.logEvent(QStringLiteral("stress"), detail);
        return 0;
    }
    EventLogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_eventlog.moc"
