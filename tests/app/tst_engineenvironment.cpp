// Which environment variables may reach the web engine.
#include "app/EngineEnvironment.h"

#include <QtTest>

class EngineEnvironmentTest : public QObject
{
    Q_OBJECT
private slots:
    void verdicts_data();
    void verdicts();
    void judgeSortsAndSplits();
    void refusalNamesEachVariable_data();
    void refusalNamesEachVariable();
    void processEnvironmentIsCleaned();
    void hostRuleFlags_data();
    void hostRuleFlags();
};

Q_DECLARE_METATYPE(engineenv::Verdict)

void EngineEnvironmentTest::verdicts_data()
{
    using engineenv::Verdict;
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<Verdict>("verdict");

    QTest::newRow("remote debugging port") << "QTWEBENGINE_REMOTE_DEBUGGING"
                                           << "127.0.0.1:9222" << Verdict::Clear;
    QTest::newRow("remote debugging, empty") << "QTWEBENGINE_REMOTE_DEBUGGING"
                                             << "" << Verdict::Clear;
    QTest::newRow("chromium flags") << "QTWEBENGINE_CHROMIUM_FLAGS"
                                    << "--remote-debugging-pipe" << Verdict::Clear;
    QTest::newRow("foreign engine process") << "QTWEBENGINEPROCESS_PATH"
                                            << "/tmp/evil" << Verdict::Refuse;
    QTest::newRow("foreign resources") << "QTWEBENGINE_RESOURCES_PATH"
                                       << "/tmp/res" << Verdict::Refuse;
    QTest::newRow("foreign locales") << "QTWEBENGINE_LOCALES_PATH"
                                     << "/tmp/loc" << Verdict::Refuse;
    QTest::newRow("plugin path") << "QT_PLUGIN_PATH"
                                 << "/tmp/plugins" << Verdict::Refuse;
    QTest::newRow("platform plugin path") << "QT_QPA_PLATFORM_PLUGIN_PATH"
                                          << "/tmp/qpa" << Verdict::Refuse;
    QTest::newRow("qml imports") << "QML_IMPORT_PATH"
                                 << "/tmp/qml" << Verdict::Refuse;
    QTest::newRow("qml2 imports") << "QML2_IMPORT_PATH"
                                  << "/tmp/qml" << Verdict::Refuse;
    QTest::newRow("preload") << "LD_PRELOAD"
                             << "/tmp/hook.so" << Verdict::Refuse;
    QTest::newRow("audit") << "LD_AUDIT"
                           << "/tmp/audit.so" << Verdict::Refuse;
    QTest::newRow("preload, blank: loads nothing") << "LD_PRELOAD"
                                                   << "  " << Verdict::Clear;
    // What the tests, the harness and ordinary desktops set keeps working.
    QTest::newRow("platform") << "QT_QPA_PLATFORM"
                              << "offscreen" << Verdict::Keep;
    QTest::newRow("sandbox off under root") << "QTWEBENGINE_DISABLE_SANDBOX"
                                            << "1" << Verdict::Keep;
    QTest::newRow("accessibility") << "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"
                                   << "1" << Verdict::Keep;
    QTest::newRow("scene graph") << "QT_QUICK_BACKEND"
                                 << "software" << Verdict::Keep;
    QTest::newRow("plugin debugging only prints") << "QT_DEBUG_PLUGINS"
                                                  << "1" << Verdict::Keep;
    QTest::newRow("library path") << "LD_LIBRARY_PATH"
                                  << "/opt/qt/lib" << Verdict::Keep;
    QTest::newRow("similar name") << "QTWEBENGINE_REMOTE_DEBUGGING_X"
                                  << "1" << Verdict::Keep;
}

void EngineEnvironmentTest::verdicts()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(engineenv::Verdict, verdict);
    QCOMPARE(engineenv::verdictFor(name, value), verdict);
}

void EngineEnvironmentTest::judgeSortsAndSplits()
{
    const engineenv::Outcome outcome = engineenv::judge(
        {QStringLiteral("QT_PLUGIN_PATH=/x"), QStringLiteral("HOME=/home/c"),
         QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING=9222"), QStringLiteral("LD_PRELOAD=/y.so"),
         QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=--a=b=c"), QStringLiteral("=odd"),
         QStringLiteral("novalue")});
    QCOMPARE(outcome.cleared, (QStringList{QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                                           QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING")}));
    QCOMPARE(outcome.refused, (QStringList{QStringLiteral("LD_PRELOAD"), QStringLiteral("QT_PLUGIN_PATH")}));
}

void EngineEnvironmentTest::refusalNamesEachVariable_data()
{
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << QStringList{QStringLiteral("QT_PLUGIN_PATH")}
                         << "Environment variable not allowed: QT_PLUGIN_PATH";
    QTest::newRow("two") << QStringList{QStringLiteral("LD_PRELOAD"),
                                        QStringLiteral("QTWEBENGINEPROCESS_PATH")}
                         << "Environment variables not allowed: LD_PRELOAD, QTWEBENGINEPROCESS_PATH";
}

void EngineEnvironmentTest::refusalNamesEachVariable()
{
    QFETCH(QStringList, refused);
    QFETCH(QString, text);
    QCOMPARE(engineenv::refusalText(refused), text);
}

void EngineEnvironmentTest::processEnvironmentIsCleaned()
{
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--remote-debugging-port=1 --load-extension=/tmp/x");
    qputenv("QML2_IMPORT_PATH", "/tmp/qml");
    const engineenv::Outcome outcome = engineenv::prepareProcessEnvironment();
    QVERIFY(!qEnvironmentVariableIsSet("QTWEBENGINE_REMOTE_DEBUGGING"));
    QVERIFY(!qEnvironmentVariableIsSet("QML2_IMPORT_PATH"));
    QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), engineenv::chromiumFlags());
    QVERIFY(outcome.refused.contains(QStringLiteral("QML2_IMPORT_PATH")));
    QVERIFY(outcome.cleared.contains(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING")));
    QCOMPARE(engineenv::chromiumFlags(),
             QByteArray("--disable-renderer-backgrounding --disable-backgrounding-occluded-windows "
                        "--force-webrtc-ip-handling-policy=disable_non_proxied_udp"));
}

void EngineEnvironmentTest::hostRuleFlags_data()
{
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QStringList>("resource");
    QTest::addColumn<QByteArray>("flags");
    const QByteArray proxy = "--proxy-server=http://127.0.0.1:9 --proxy-bypass-list=<-loopback>";
    QTest::newRow("names and their subdomains")
        << QStringList{QStringLiteral("tracker.school.test"), QStringLiteral("localhost")} << QStringList()
        << proxy + ";tracker.school.test;*.tracker.school.test;localhost;*.localhost";
    QTest::newRow("resource hosts too")
        << QStringList{QStringLiteral("a.test")} << QStringList{QStringLiteral("cdn.test")}
        << proxy + ";a.test;*.a.test;cdn.test;*.cdn.test";
    QTest::newRow("addresses have no subdomains")
        << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("::1")} << QStringList()
        << proxy + ";127.0.0.1;[::1]";
    QTest::newRow("an entry cannot add rules of its own")
        << QStringList{QStringLiteral("a.test;*"), QStringLiteral("b.test --x"), QStringLiteral("d.test,*"),
                       QStringLiteral("e.test\t--y"), QStringLiteral("c.test")}
        << QStringList() << proxy + ";c.test;*.c.test";
}

// Every destination outside the configured hosts, loopback included, is sent to a proxy that is
// never there.
void EngineEnvironmentTest::hostRuleFlags()
{
    QFETCH(QStringList, allowed);
    QFETCH(QStringList, resource);
    QFETCH(QByteArray, flags);
    QCOMPARE(engineenv::hostRuleFlags(allowed, resource), flags);
}

QTEST_GUILESS_MAIN(EngineEnvironmentTest)
#include "tst_engineenvironment.moc"
