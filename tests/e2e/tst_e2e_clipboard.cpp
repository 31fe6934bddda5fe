// The clipboard at the session's boundary, as another program on the same display sees it: xclip
// puts text on the CLIPBOARD and PRIMARY selections and reads them back, while the real executable
// runs a page that reports what it can read and what a paste brings into its text box.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMap>
#include <QProcess>
#include <QtTest>
#include <QUrlQuery>

namespace {

using testsupport::pressKeys;
using testsupport::xdotool;

// A text box that reports every change, the permission a script has to read the clipboard, and
// what such a read gives (each new answer once), all to /clip-report/<page>/<what>.
QByteArray probePage(const QByteArray &page, const QByteArray &title)
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head><body>"
           "<textarea id=\"box\" autofocus style=\"width:90%;height:300px;font-size:24px\"></textarea>"
           "<script>"
           "let sent = 0;"
           "function report(what, text) { navigator.sendBeacon('/clip-report/" +
           page +
           "/' + what + '?n=' + (++sent), text); }"
           "const box = document.getElementById('box');"
           "box.addEventListener('input', function() { report('value', box.value); });"
           "box.addEventListener('paste', function(e) {"
           "  report('paste', e.clipboardData.getData('text/plain')); });"
           "navigator.permissions.query({name: 'clipboard-read'}).then("
           "  function(s) { report('permission', s.state); },"
           "  function(e) { report('permission', 'error:' + e.name); });"
           "let last = null;"
           "setInterval(function() {"
           "  navigator.clipboard.readText().then(function(t) { return 'text:' + t; },"
           "                                      function(e) { return 'error:' + e.name; })"
           "    .then(function(r) { if (r !== last) { last = r; report('read', r); } });"
           "}, 250);"
           "window.addEventListener('load', function() { box.focus(); report('load', ''); });"
           "</script></body></html>";
}

const QString mainTitle = testsupport::sessionWindowTitle();

// Another program offering text on a selection: xclip takes it and serves it from the background
// until someone else takes the selection.
void offer(const QString &selection, const QString &text)
{
    QProcess xclip;
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), selection, QStringLiteral("-i")});
    QVERIFY(xclip.waitForStarted(10000));
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    QVERIFY(xclip.waitForFinished(10000));
}

// What another program reads from the selection (nothing when it is refused or empty).
QString readSelection(const QString &selection)
{
    return testsupport::toolOutput(QStringLiteral("xclip"),
                                   {QStringLiteral("-o"), QStringLiteral("-selection"), selection});
}

void closeVisibleWindowsOf(qint64 pid)
{
    for (const QString &id : testsupport::visibleWindowsOf(pid))
        testsupport::runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), id});
}

} // namespace

class ClipboardE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void boundary_data();
    void boundary();

private:
    QStringList reports(const QString &page, const QString &what) const;
    QString lastReport(const QString &page, const QString &what) const;
    // Empties the box in that window (its id) and pastes into it with Ctrl+V: the pasted text.
    QString pasted(const QString &page, const QString &window, bool middleClick = false);
    std::unique_ptr<DemoServer> server;
};

void ClipboardE2eTest::initTestCase()
{
    server = testsupport::startDemoServer();
    server->addRoute(
        QStringLiteral("/clip-probe"), [](const DemoRequest &, QHttpServerResponder &&responder) {
            DemoServer::send(responder, "text/html; charset=utf-8", probePage("main", "Clipboard probe"));
        });
    server->addRoute(
        QStringLiteral("/clip-chat"),
        [](const DemoRequest &, QHttpServerResponder &&responder) {
            DemoServer::send(responder, "text/html; charset=utf-8", probePage("chat", "Clipboard chat"));
        },
        true);
    server->addRoute(
        QStringLiteral("/clip-report/"),
        [](const DemoRequest &, QHttpServerResponder &&responder) {
            DemoServer::send(responder, "text/plain", QByteArray(),
                             QHttpServerResponder::StatusCode::NoContent);
        },
        true);
}

QStringList ClipboardE2eTest::reports(const QString &page, const QString &what) const
{
    // Beacons travel on several connections and may arrive out of order; the page numbers them.
    QMap<int, QString> bodies;
    const QList<QJsonObject> requests =
        testsupport::recordedRequests(*server, QStringLiteral("/clip-report/%1/%2").arg(page, what));
    for (const QJsonObject &request : requests)
        bodies.insert(QUrlQuery(request.value(QStringLiteral("query")).toString())
                          .queryItemValue(QStringLiteral("n"))
                          .toInt(),
                      request.value(QStringLiteral("body")).toString());
    return bodies.values();
}

QString ClipboardE2eTest::lastReport(const QString &page, const QString &what) const
{
    const QStringList bodies = reports(page, what);
    return bodies.isEmpty() ? QString() : bodies.last();
}

QString ClipboardE2eTest::pasted(const QString &page, const QString &window, bool middleClick)
{
    const QString paste = QStringLiteral("paste"), value = QStringLiteral("value");
    const qsizetype before = reports(page, paste).size();
    // The box may hold text already (the companion's page fills in its prompt); keys sent while the
    // window is still taking the focus can be lost, so the clearing is repeated until it shows.
    for (int attempt = 0; attempt < 3; ++attempt) {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a"),
                 QStringLiteral("BackSpace")});
        if (testsupport::waitFor([&] { return lastReport(page, value).isEmpty(); }, 3000))
            break;
    }
    // A key sent while the page is still taking the focus can be lost; the paste event tells.
    for (int attempt = 0; attempt < 3 && reports(page, paste).size() == before; ++attempt) {
        if (middleClick)
            // Inside the box, which fills the top of the page.
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("200"),
                     QStringLiteral("150"), QStringLiteral("click"), QStringLiteral("2")});
        else
            xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+v")});
        testsupport::waitFor([&] { return reports(page, paste).size() > before; }, 8000);
    }
    if (reports(page, paste).size() == before)
        return QStringLiteral("<no paste>");
    const QString text = lastReport(page, paste);
    // What the pastes put into the box, as the candidate sees it. A report that came after the wait
    // made the loop press again, so the box holds the text once for each paste the page saw.
    const auto expected = [&] {
        return text.repeated(reports(page, paste).size() - before);
    };
    if (!text.isEmpty() &&
        !testsupport::waitFor([&] { return lastReport(page, value) == expected(); }, 10000))
        return QStringLiteral("<box holds %1 after pasting %2>").arg(lastReport(page, value), text);
    return text;
}

void ClipboardE2eTest::boundary_data()
{
    QTest::addColumn<QString>("policy");
    QTest::addColumn<bool>("isolated");
    QTest::newRow("isolated") << "isolated" << true;
    QTest::newRow("system") << "system" << false;
}

void ClipboardE2eTest::boundary()
{
    QFETCH(QString, policy);
    QFETCH(bool, isolated);
    server->recorded = QJsonArray();
    const QString clipboard = QStringLiteral("clipboard"), primary = QStringLiteral("primary");

    // Left on the desktop before the session.
    offer(clipboard, QStringLiteral("outside-before"));
    offer(primary, QStringLiteral("outside-before"));
    QCOMPARE(readSelection(clipboard), QStringLiteral("outside-before"));

    const QString base = server->baseUrl().toString();
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("startUrl"), base + QStringLiteral("/clip-probe"));
    config.insert(QStringLiteral("chatGptBaseUrl"), base + QStringLiteral("/clip-chat"));
    config.insert(QStringLiteral("enablePomodoro"), false);
    config.insert(QStringLiteral("clipboardPolicy"), policy);
    const QString path = testsupport::writeJsonFile(QStringLiteral("clipboard.json"), config);
    const int logMark = int(testsupport::logTypes().size());

    QProcess process;
    const testsupport::Reaper reaper{process};
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(testsupport::veltranaPath(),
                  {QStringLiteral("--candidate"), QStringLiteral("clip"), QStringLiteral("--config"), path});
    QVERIFY(process.waitForStarted(10000));
    QVERIFY2(testsupport::waitFor(
                 [&] { return !reports(QStringLiteral("main"), QStringLiteral("load")).isEmpty(); }, 60000),
             "the probe page did not load");
    testsupport::dismissFullScreenWarnings();
    const QString main = QStringLiteral("main");
    // Whether the main page's own script read that text off the clipboard.
    const auto scriptRead = [&](const QString &text) {
        return testsupport::waitFor(
            [&] { return reports(main, QStringLiteral("read")).contains(QStringLiteral("text:") + text); },
            10000);
    };
    const QString mainWindow = testsupport::windowId(mainTitle);
    QVERIFY(!mainWindow.isEmpty());

    // Emptied at the start: nothing from before the session is there, for anyone.
    QCOMPARE(readSelection(clipboard), isolated ? QString() : QStringLiteral("outside-before"));
    QCOMPARE(readSelection(primary), isolated ? QString() : QStringLiteral("outside-before"));
    QVERIFY(
        testsupport::waitFor([&] { return !reports(main, QStringLiteral("permission")).isEmpty(); }, 10000));
    QCOMPARE(lastReport(main, QStringLiteral("permission")),
             isolated ? QStringLiteral("denied") : QStringLiteral("granted"));

    // In: text another program makes the primary selection does not come in with a middle click
    // (first, while the box holds nothing that a select-all would make the selection).
    offer(primary, QStringLiteral("outside-primary"));
    if (isolated)
        QVERIFY2(testsupport::waitFor([&] { return readSelection(primary).isEmpty(); }, 10000),
                 "the session did not take the primary selection back");
    QCOMPARE(pasted(main, mainWindow, true), isolated ? QString() : QStringLiteral("outside-primary"));

    // In: text another program puts on the clipboard reaches neither a script nor a paste.
    offer(clipboard, QStringLiteral("outside-after"));
    if (isolated) {
        QVERIFY2(testsupport::waitFor([&] { return readSelection(clipboard).isEmpty(); }, 10000),
                 "the session did not take the clipboard back");
    } else {
        QVERIFY2(scriptRead(QStringLiteral("outside-after")),
                 qPrintable(reports(main, QStringLiteral("read")).join(QLatin1Char('|'))));
    }
    QCOMPARE(pasted(main, mainWindow), isolated ? QString() : QStringLiteral("outside-after"));

    // Out: what the candidate copies pastes inside the session, and only there.
    testsupport::activateWindow(mainTitle);
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a"),
             QStringLiteral("BackSpace")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
             QStringLiteral("inside-secret")});
    QVERIFY2(testsupport::waitFor(
                 [&] { return lastReport(main, QStringLiteral("value")) == QLatin1String("inside-secret"); },
                 10000),
             qPrintable(reports(main, QStringLiteral("value")).join(QLatin1Char('|'))));
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a"),
             QStringLiteral("ctrl+c")});
    // Without isolation the page's own script reads the copy, while the page still has the focus.
    if (!isolated)
        QVERIFY2(scriptRead(QStringLiteral("inside-secret")),
                 qPrintable(reports(main, QStringLiteral("read")).join(QLatin1Char('|'))));
    QCOMPARE(pasted(main, mainWindow), QStringLiteral("inside-secret"));
    QCOMPARE(readSelection(clipboard), isolated ? QString() : QStringLiteral("inside-secret"));
    // Ctrl+A made the text the primary selection too.
    QCOMPARE(readSelection(primary), isolated ? QString() : QStringLiteral("inside-secret"));

    // The ChatGPT prompt still pastes into its window.
    pressKeys(QStringLiteral("ctrl+alt+g"));
    QVERIFY2(testsupport::waitFor(
                 [&] { return !reports(QStringLiteral("chat"), QStringLiteral("load")).isEmpty(); }, 30000),
             "the ChatGPT window did not load");
    const qint64 sessionPid = testsupport::sessionProcessId(process.processId());
    QString chatWindow;
    QVERIFY(testsupport::waitFor(
        [&] {
            const QStringList windows = testsupport::visibleWindowsOf(sessionPid);
            for (const QString &id : windows)
                if (id != mainWindow)
                    chatWindow = id;
            return !chatWindow.isEmpty();
        },
        10000));
    const QString prompt =
        QStringLiteral("I'm working on: Clipboard probe (%1)").arg(base + QStringLiteral("/clip-probe"));
    QCOMPARE(pasted(QStringLiteral("chat"), chatWindow), prompt);
    QCOMPARE(readSelection(clipboard), isolated ? QString() : prompt);

    // No script read anything of another program's, in the session's rule.
    const QStringList reads = reports(main, QStringLiteral("read"));
    if (isolated) {
        for (const QString &read : reads)
            QVERIFY2(read.startsWith(QLatin1String("error:")), qPrintable(read));
        const QStringList blocked = testsupport::logDetails(QStringLiteral("clipboard_blocked"));
        const QString seen = blocked.join(QLatin1Char('|'));
        for (const char *detail :
             {"CLIPBOARD requested by another program", "CLIPBOARD taken back from another program",
              "PRIMARY requested by another program", "PRIMARY taken back from another program"})
            QVERIFY2(blocked.contains(QLatin1String(detail)),
                     qPrintable(QLatin1String(detail) + QStringLiteral(": ") + seen));
        // Four reads of the clipboard were refused above; such refusals are logged at most once a minute.
        QVERIFY2(blocked.count(QStringLiteral("CLIPBOARD requested by another program")) < 4,
                 qPrintable(seen));
    } else {
        QVERIFY2(reads.contains(QStringLiteral("text:inside-secret")),
                 qPrintable(reads.join(QLatin1Char('|'))));
        QVERIFY(!testsupport::logTypes().mid(logMark).contains(QStringLiteral("clipboard_blocked")));
    }

    // Emptied at the end: the companion window, still open, has nothing left to paste.
    pressKeys(QStringLiteral("ctrl+alt+shift+F12"));
    QVERIFY2(testsupport::waitForWindow(QStringLiteral("Session ended"), 20000), "no summary box");
    QVERIFY(testsupport::answerWindow(QStringLiteral("Session ended")));
    QVERIFY(testsupport::waitFor([] { return testsupport::logHas(QStringLiteral("secure_session_ended")); },
                                 10000));
    QCOMPARE(pasted(QStringLiteral("chat"), chatWindow), isolated ? QString() : prompt);

    closeVisibleWindowsOf(sessionPid);
    QVERIFY2(testsupport::waitForExit(process, 20000), "the program kept running after its last window");
    QCOMPARE(process.exitCode(), 0);
    if (isolated) {
        QCOMPARE(readSelection(clipboard), QString());
        QCOMPARE(readSelection(primary), QString());
    }
}

VELTRANA_TEST_MAIN(ClipboardE2eTest)

#include "tst_e2e_clipboard.moc"
