// What a candidate without a mouse, with a screen reader or with low vision gets from the real
// executable: every control of ours named with its role on the accessibility bus, the toolbar and
// the panels reached and left with keys alone, the focus ring visible, and the texts readable,
// measured from the screen's pixels.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>

namespace {

struct AccessibleNode
{
    QString role;
    QString name;
    QString description;
    QStringList states;
    int depth = 0;
    // On the screen; empty where the node has no place.
    QRect extents;
};

// Roles a person operates or reads as one of ours; each must carry a name.
const QStringList namedRoles = {
    QStringLiteral("push button"),   QStringLiteral("toggle button"), QStringLiteral("page tab"),
    QStringLiteral("list"),          QStringLiteral("list item"),     QStringLiteral("text"),
    QStringLiteral("password text"), QStringLiteral("dialog"),        QStringLiteral("alert message"),
    QStringLiteral("tool bar"),      QStringLiteral("status bar"),    QStringLiteral("scroll bar"),
    QStringLiteral("frame"),         QStringLiteral("page tab list"),
};

// Roles whose name is the text they show: what a screenshot of their place must show readably.
const QStringList textRoles = {QStringLiteral("push button"), QStringLiteral("label"),
                               QStringLiteral("page tab"), QStringLiteral("list item")};

// The page's own tree (the web content under the view) is the page author's, not ours.
bool isPageContent(const QString &role)
{
    return role == QStringLiteral("web document") || role == QStringLiteral("document web") ||
           role == QStringLiteral("document frame");
}

// The accessibility tree of every program on the bus but this test (tests/harness/read-tree.py).
QList<AccessibleNode> readTree()
{
    QProcess reader;
    reader.setProcessChannelMode(QProcess::SeparateChannels);
    reader.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                   : QStringLiteral("python3"),
                 {QStringLiteral(VELTRANA_SOURCE_DIR "/tests/harness/read-tree.py"),
                  QStringLiteral("--skip-pid"), QString::number(QCoreApplication::applicationPid())});
    QList<AccessibleNode> nodes;
    if (!reader.waitForStarted(10000))
        return nodes;
    // This process answers the bus too: keep its event loop going while the reader walks.
    testsupport::waitFor([&] { return reader.state() == QProcess::NotRunning; }, 60000);
    const QByteArray errors = reader.readAllStandardError();
    if (!errors.isEmpty())
        qWarning("%s", errors.constData());
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty())
            continue;
        AccessibleNode node;
        node.role = object.value(QStringLiteral("role")).toString();
        node.name = object.value(QStringLiteral("name")).toString();
        node.description = object.value(QStringLiteral("description")).toString();
        for (const QJsonValue &state : object.value(QStringLiteral("states")).toArray())
            node.states.append(state.toString());
        node.depth = object.value(QStringLiteral("depth")).toInt();
        const QJsonArray extents = object.value(QStringLiteral("extents")).toArray();
        if (extents.size() == 4)
            node.extents = QRect(extents.at(0).toInt(), extents.at(1).toInt(), extents.at(2).toInt(),
                                 extents.at(3).toInt());
        nodes.append(node);
    }
    return nodes;
}

// Our nodes: the tree without the page's content.
QList<AccessibleNode> ownNodes(const QList<AccessibleNode> &all)
{
    QList<AccessibleNode> own;
    int skipBelow = -1;
    for (const AccessibleNode &node : all) {
        if (skipBelow >= 0 && node.depth > skipBelow)
            continue;
        skipBelow = -1;
        if (isPageContent(node.role)) {
            skipBelow = node.depth;
            continue;
        }
        own.append(node);
    }
    return own;
}

// The tree written to a file in the temporary directory (too long for a failure message); its path.
QString describe(const QList<AccessibleNode> &nodes)
{
    QStringList lines;
    for (const AccessibleNode &node : nodes)
        lines.append(QStringLiteral("%1%2 \"%3\" [%4]")
                         .arg(QString(node.depth * 2, QLatin1Char(' ')), node.role, node.name,
                              node.states.join(QLatin1Char(','))));
    const QString path = QDir::temp().filePath(
        QStringLiteral("tree-%1.txt")
            .arg(QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(lines.join(QLatin1Char('\n')).toUtf8());
    return QStringLiteral("the tree is in %1").arg(path);
}

// WCAG 2.2 relative luminance of an sRGB colour.
double luminance(const QColor &color)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of the area has: what the text there stands on.
QColor backgroundOf(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// The text's contrast in the area: its strongest ink (a stem's core, which antialiasing leaves
// at the full colour) against the background around it. 1 when the area holds no text.
double textContrast(const QImage &image, const QRect &area, QColor *ink = nullptr)
{
    const QColor background = backgroundOf(image, area);
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const double ratio = contrast(pixel, background);
            if (ratio > best) {
                best = ratio;
                if (ink)
                    *ink = pixel;
            }
        }
    }
    return best;
}

// The focus ring's colour (the toolbar's and the info panel's).
const QColor ringColor(0x4d, 0xa3, 0xff);

bool isRing(const QColor &pixel)
{
    return std::abs(pixel.red() - ringColor.red()) <= 12 &&
           std::abs(pixel.green() - ringColor.green()) <= 12 &&
           std::abs(pixel.blue() - ringColor.blue()) <= 12;
}

// Where the ring is drawn inside the area: the bounding box of its pixels (empty when none).
QRect ringIn(const QImage &image, const QRect &area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (isRing(image.pixelColor(x, y)))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// The toolbar's stretch between the focus buttons and "End session": nothing but its background.
QRect toolbarGap(int width)
{
    return QRect(width * 3 / 4 - 20, 8, 40, 24);
}

const QColor toolbarBackground(18, 18, 20);

bool toolbarShown(const QImage &shot)
{
    const QRect gap = toolbarGap(shot.width());
    return backgroundOf(shot, gap) == toolbarBackground;
}

// The info panel: 380 x 440, 16 px from the right edge and under the 88 px toolbar.
QRect panelRect(int width)
{
    return QRect(width - 16 - 380, 88 + 16, 380, 440);
}

bool panelShown(const QImage &shot)
{
    const QRect panel = panelRect(shot.width());
    return backgroundOf(shot, QRect(panel.left() + 20, panel.bottom() - 60, 200, 40)) == QColor(20, 20, 22);
}

QString saved(const QImage &shot, const QString &name)
{
    return QStringLiteral("screen saved as %1").arg(testsupport::savePicture(shot, name));
}

struct TextArea
{
    const char *what;
    QRect rect;
};

// Whether the text in each area meets 4.5:1; if not, `why` names the first that does not.
bool readable(const QImage &shot, std::initializer_list<TextArea> areas, QString *why)
{
    for (const TextArea &area : areas) {
        QColor ink;
        const double ratio = textContrast(shot, area.rect, &ink);
        if (ratio < 4.5) {
            *why = QStringLiteral("%1: %2:1 (ink %3 on %4; %5)")
                       .arg(QLatin1String(area.what))
                       .arg(ratio, 0, 'f', 2)
                       .arg(ink.name(), backgroundOf(shot, area.rect).name(),
                            saved(shot, QStringLiteral("contrast.png")));
            return false;
        }
    }
    return true;
}

// Until a screenshot shows what `shows` looks for; on a timeout the last one is saved and `why`
// says where.
bool untilScreen(const std::function<bool(const QImage &)> &shows, QString *why, int timeoutMs = 10000)
{
    QImage shot;
    if (testsupport::waitFor([&] { return shows(shot = testsupport::grabScreen()); }, timeoutMs))
        return true;
    *why = saved(shot, QStringLiteral("%1.png").arg(QString::fromUtf8(QTest::currentTestFunction())));
    return false;
}

} // namespace

class NamedControlsE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void contrastArithmetic_data();
    void contrastArithmetic();
    void controlsNamedAndReadable_data();
    void controlsNamedAndReadable();
    void keyboardAlone();
    void textsMeetContrast_data();
    void textsMeetContrast();

private:
    bool launch(QProcess &process, QJsonObject config);
    // Launched, and the page loaded with its field focused.
    bool launchOnPage(QProcess &process, const QJsonObject &config);
    // The page's beacon with that query arrived.
    bool pageReceived(const QString &query, int timeoutMs = 15000);
    // The page's text field got that key.
    bool pageTyped(QChar key);

    std::unique_ptr<DemoServer> server;
};

void NamedControlsE2eTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    server = testsupport::startDemoServer();
    // A page of one colour with a text field that has the focus and reports what reaches it.
    server->addRoute(QStringLiteral("/a11y-page"), [](const DemoRequest &request,
                                                      QHttpServerResponder &&responder) {
        QString background = request.query.queryItemValue(QStringLiteral("bg"));
        if (background.isEmpty() || background.size() > 6 ||
            !std::all_of(background.cbegin(), background.cend(),
                         [](QChar c) { return c.isLetterOrNumber(); }))
            background = QStringLiteral("ffffff");
        DemoServer::send(
            responder, "text/html; charset=utf-8",
            "<!doctype html><html><head><title>Answer page</title></head><body "
            "style=\"margin:0;background:#" +
                background.toLatin1() +
                "\"><input id=\"answer\" aria-label=\"Answer\" autofocus "
                "style=\"position:absolute;left:40px;top:600px\" "
                "oninput=\"navigator.sendBeacon('/beacon?typed=' + encodeURIComponent(this.value))\">"
                "<script>addEventListener('load', function(){ navigator.sendBeacon('/beacon?page=ready'); "
                "});</script></body></html>");
    });
}

bool NamedControlsE2eTest::launch(QProcess &process, QJsonObject config)
{
    // The plain page unless the test asked for another.
    if (config.value(QStringLiteral("startUrl")).toString() ==
        server->baseUrl().toString() + QLatin1Char('/'))
        config.insert(QStringLiteral("startUrl"),
                      server->baseUrl().toString() + QStringLiteral("/a11y-page"));
    // Each run starts where its configuration says, not on the page of the run before.
    config.insert(QStringLiteral("rememberLastUrl"), false);
    const QString path = testsupport::writeJsonFile(QStringLiteral("accessibility.json"), config);
    server->recorded = QJsonArray();
    const int startsBefore = testsupport::logCount(QStringLiteral("secure_session_started"));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The pointer rests mid-screen: nothing here may depend on it.
    testsupport::xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("500")});
    // The candidate entry comes before any session: the candidate is typed there, not given.
    const bool entry = config.value(QStringLiteral("askCandidate")).toBool();
    process.start(testsupport::veltranaPath(), entry
                                                   ? QStringList{QStringLiteral("-f"), path}
                                                   : QStringList{QStringLiteral("-c"), QStringLiteral("a11y"),
                                                                 QStringLiteral("-f"), path});
    if (!process.waitForStarted(10000))
        return false;
    if (entry)
        return testsupport::waitForWindow(QStringLiteral("Candidate entry"), 60000);
    return testsupport::waitFor(
        [&] { return testsupport::logCount(QStringLiteral("secure_session_started")) > startsBefore; },
        60000);
}

bool NamedControlsE2eTest::launchOnPage(QProcess &process, const QJsonObject &config)
{
    if (!launch(process, config))
        return false;
    if (!pageReceived(QStringLiteral("page=ready"), 60000)) {
        qWarning("the page did not load; requests: %s", QJsonDocument(server->recorded).toJson().constData());
        return false;
    }
    // The page's field has the focus once the load is through.
    QTest::qWait(1000);
    testsupport::dismissFullScreenWarnings();
    return true;
}

bool NamedControlsE2eTest::pageReceived(const QString &query, int timeoutMs)
{
    return testsupport::waitFor(
        [&] {
            for (const QJsonObject &request :
                 testsupport::recordedRequests(*server, QStringLiteral("/beacon")))
                if (request.value(QStringLiteral("query")).toString() == query)
                    return true;
            return false;
        },
        timeoutMs);
}

bool NamedControlsE2eTest::pageTyped(QChar key)
{
    // A field reached with Tab has its text selected, so the key may replace what was there: the
    // field's text ends with it either way.
    return testsupport::waitFor(
        [&] {
            for (const QJsonObject &request :
                 testsupport::recordedRequests(*server, QStringLiteral("/beacon"))) {
                const QString query = request.value(QStringLiteral("query")).toString();
                if (query.startsWith(QStringLiteral("typed=")) && query.endsWith(key))
                    return true;
            }
            return false;
        },
        15000);
}

void NamedControlsE2eTest::contrastArithmetic_data()
{
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same colour") << QColor(0x77, 0x77, 0x77) << QColor(0x77, 0x77, 0x77) << 1.0;
    // The grey that just passes for body text on white.
    QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
    QTest::newRow("order does not matter") << QColor(Qt::white) << QColor(0x76, 0x76, 0x76) << 4.54;
}

void NamedControlsE2eTest::contrastArithmetic()
{
    QFETCH(QColor, first);
    QFETCH(QColor, second);
    QFETCH(double, ratio);
    QVERIFY2(std::abs(contrast(first, second) - ratio) < 0.01,
             qPrintable(QString::number(contrast(first, second))));
}

void NamedControlsE2eTest::controlsNamedAndReadable_data()
{
    QTest::addColumn<QString>("surface");
    // "role|name" of nodes that must be there, "+state" for a state one of them must carry.
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("toolbar, focus badge and info panel")
        << QStringLiteral("toolbar")
        << QStringList{
               QStringLiteral("tool bar|Toolbar"),        QStringLiteral("push button|Back+focused"),
               QStringLiteral("push button|Forward"),     QStringLiteral("push button|Find problem"),
               QStringLiteral("push button|Info"),        QStringLiteral("push button|Pause"),
               QStringLiteral("push button|End session"), QStringLiteral("push button|Interview Analytics"),
               QStringLiteral("status bar|Focus timer"),  QStringLiteral("panel|Information panel+showing"),
               QStringLiteral("page tab list|Status"),    QStringLiteral("page tab|Status"),
               QStringLiteral("page tab|Similar"),        QStringLiteral("push button|Resync"),
               QStringLiteral("push button|Close panel")};
    QTest::newRow("problem palette") << QStringLiteral("palette")
                                     << QStringList{QStringLiteral("dialog|Open LeetCode problem+active"),
                                                    QStringLiteral("text|Search problems"),
                                                    QStringLiteral("list item|+selected"),
                                                    QStringLiteral("list|Problems")};
    QTest::newRow("sign-in") << QStringLiteral("signin")
                             << QStringList{QStringLiteral("dialog|Sign in+active"),
                                            QStringLiteral("text|Username+focused"),
                                            QStringLiteral("text|Password"), QStringLiteral("push button|OK"),
                                            QStringLiteral("push button|Cancel")};
    QTest::newRow("candidate entry") << QStringLiteral("entry")
                                     << QStringList{QStringLiteral("text|Candidate ID+focused"),
                                                    QStringLiteral("push button|Start session")};
    QTest::newRow("lock box") << QStringLiteral("lock")
                              << QStringList{QStringLiteral("alert message|Assessment locked"),
                                             QStringLiteral("push button|OK+focusable")};
}

void NamedControlsE2eTest::controlsNamedAndReadable()
{
    QFETCH(QString, surface);
    QFETCH(QStringList, expected);
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("enablePomodoro"), true);
    config.insert(QStringLiteral("trackerApiToken"), QStringLiteral("a11y-token"));
    QString restrictedPath;
    if (surface == QStringLiteral("signin"))
        config.insert(QStringLiteral("startUrl"),
                      server->baseUrl().toString() + QStringLiteral("/protected/"));
    if (surface == QStringLiteral("entry")) {
        config.insert(QStringLiteral("askCandidate"), true);
        config.insert(QStringLiteral("candidateIdPattern"), QStringLiteral("[a-z]+-[0-9]+"));
    }
    if (surface == QStringLiteral("lock")) {
        // /bin/sleep under a name no other test uses: the scan is machine-wide.
        restrictedPath = QDir::home().filePath(QStringLiteral("a11yui-lockprobe"));
        QFile::remove(restrictedPath);
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), restrictedPath));
        QFile::setPermissions(restrictedPath, QFile::ReadOwner | QFile::ExeOwner);
        config.insert(QStringLiteral("restrictedProcesses"), QJsonArray{QStringLiteral("a11yui-lockprobe")});
    }
    QProcess veltrana;
    testsupport::Reaper reaper{veltrana};
    QVERIFY(launch(veltrana, config));

    QProcess restricted;
    testsupport::Reaper restrictedReaper{restricted};
    if (surface == QStringLiteral("toolbar")) {
        QTest::qWait(1000);
        testsupport::pressKeys(QStringLiteral("ctrl+alt+i"));
        QVERIFY(testsupport::waitFor([] { return panelShown(testsupport::grabScreen()); }, 15000));
        testsupport::pressKeys(QStringLiteral("F6"));
        QVERIFY(testsupport::waitFor([] { return toolbarShown(testsupport::grabScreen()); }, 15000));
    } else if (surface == QStringLiteral("palette")) {
        QTest::qWait(1000);
        testsupport::pressKeys(QStringLiteral("ctrl+alt+k"));
        QVERIFY(testsupport::waitForWindow(QStringLiteral("Open LeetCode problem"), 15000));
        // A chosen entry, in the highlight's colours, is measured too.
        QTest::qWait(1000);
        testsupport::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                              QStringLiteral("Tab"), QStringLiteral("Down")});
        QTest::qWait(500);
    } else if (surface == QStringLiteral("signin")) {
        QVERIFY(testsupport::waitForWindow(QStringLiteral("Sign in"), 60000));
    } else if (surface == QStringLiteral("entry")) {
        // A refused identifier puts its message on the screen, which is measured too.
        testsupport::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                              QStringLiteral("bad id!")});
        testsupport::xdotool(
            {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
        QTest::qWait(1000);
    } else {
        restricted.start(restrictedPath, {QStringLiteral("600")});
        QVERIFY(restricted.waitForStarted(10000));
        QVERIFY(testsupport::waitForWindow(QStringLiteral("Assessment locked"), 30000));
    }
    QTest::qWait(500);

    QList<AccessibleNode> nodes;
    // The tree fills in as the widgets register: read until every expected node is there.
    const auto has = [&](const QString &want) {
        const QString roleAndName = want.section(QLatin1Char('+'), 0, 0);
        const QString state = want.section(QLatin1Char('+'), 1, 1);
        return std::any_of(nodes.cbegin(), nodes.cend(), [&](const AccessibleNode &node) {
            // "role|" alone: any name.
            const bool named = roleAndName.endsWith(QLatin1Char('|'))
                                   ? node.role + QLatin1Char('|') == roleAndName
                                   : node.role + QLatin1Char('|') + node.name == roleAndName;
            return named && (state.isEmpty() || node.states.contains(state));
        });
    };
    testsupport::waitFor(
        [&] {
            nodes = ownNodes(readTree());
            return std::all_of(expected.cbegin(), expected.cend(), has);
        },
        20000);
    for (const QString &want : expected)
        QVERIFY2(has(want), qPrintable(QStringLiteral("no %1; %2").arg(want, describe(nodes))));
    for (const AccessibleNode &node : nodes) {
        if (!namedRoles.contains(node.role) || !node.states.contains(QStringLiteral("showing")))
            continue;
        QVERIFY2(!node.name.trimmed().isEmpty(),
                 qPrintable(QStringLiteral("an unnamed %1; %2").arg(node.role, describe(nodes))));
    }

    // Each text of ours where the tree says it is: readable against what is around it. A focused
    // button or tab is left out (its ring is no text, and would be the strongest ink there).
    const QImage shot = testsupport::grabScreen();
    int measured = 0;
    for (const AccessibleNode &node : nodes) {
        // Inside its edges: a frame or a neighbour's line is no text.
        const QRect area = node.extents.adjusted(2, 2, -2, -2).intersected(shot.rect());
        if (!textRoles.contains(node.role) || node.name.trimmed().isEmpty() ||
            !node.states.contains(QStringLiteral("showing")) ||
            (node.role != QStringLiteral("list item") && node.states.contains(QStringLiteral("focused"))) ||
            area.width() < 8 || area.height() < 8)
            continue;
        QString why;
        const QByteArray what = QStringLiteral("%1 \"%2\"").arg(node.role, node.name).toUtf8();
        QVERIFY2(readable(shot, {{what.constData(), area}}, &why), qPrintable(why));
        ++measured;
    }
    // The palette's empty search field shows its placeholder.
    for (const AccessibleNode &node : nodes) {
        if (surface != QStringLiteral("palette") || node.name != QStringLiteral("Search problems"))
            continue;
        QString why;
        QVERIFY2(
            readable(shot, {{"the search field's placeholder", node.extents.adjusted(2, 2, -2, -2)}}, &why),
            qPrintable(why));
        ++measured;
    }
    QVERIFY2(measured > 0, "no text of ours was measured");
    qInfo("%d texts measured", measured);
    testsupport::stopProcess(veltrana);
}

void NamedControlsE2eTest::keyboardAlone()
{
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("enablePomodoro"), true);
    config.insert(QStringLiteral("enableWatermark"), false);
    config.insert(QStringLiteral("trackerApiToken"), QStringLiteral("a11y-token"));
    QProcess veltrana;
    testsupport::Reaper reaper{veltrana};
    QVERIFY(launchOnPage(veltrana, config));
    const int width = QGuiApplication::primaryScreen()->size().width();
    const QRect upperRow(0, 0, width, 44);
    const QRect panel = panelRect(width);
    QString why;

    // The page has the keys at first.
    testsupport::pressKeys(QStringLiteral("a"));
    QVERIFY2(pageTyped(QLatin1Char('a')), "the page's field did not get the key");

    // F6: the toolbar, with the ring on its first button.
    QImage shot;
    const auto ringAt = [&](const QRect &area) {
        return [&shot, area](const QImage &screen) {
            shot = screen;
            return !ringIn(screen, area).isEmpty();
        };
    };
    testsupport::pressKeys(QStringLiteral("F6"));
    QVERIFY2(
        untilScreen([&](const QImage &screen) { return toolbarShown(screen) && ringAt(upperRow)(screen); },
                    &why),
        qPrintable(why));
    const QRect onBack = ringIn(shot, upperRow);
    QVERIFY2(onBack.left() < 40 && onBack.width() < 140,
             qPrintable(saved(shot, QStringLiteral("ring-back.png"))));
    // The ring stands out from the toolbar behind it (3:1 for what is not text).
    QVERIFY(contrast(shot.pixelColor(onBack.left(), onBack.center().y()), toolbarBackground) >= 3.0);

    // Tab moves the ring to the next button, Shift+Tab back.
    testsupport::pressKeys(QStringLiteral("Tab"));
    QVERIFY2(
        untilScreen([&](const QImage &screen) { return ringIn(screen, upperRow).left() > onBack.right(); },
                    &why),
        qPrintable(why));
    testsupport::pressKeys(QStringLiteral("shift+Tab"));
    QVERIFY2(untilScreen([&](const QImage &screen) { return ringIn(screen, upperRow) == onBack; }, &why),
             qPrintable(why));

    // Shift+Tab from the first button leaves the toolbar for the page, and so does Escape: the
    // toolbar goes and the page's field gets the next key.
    const struct
    {
        const char *leave;
        char key;
    } ways[] = {{"shift+Tab", 'b'}, {"Escape", 'c'}};
    for (const auto &way : ways) {
        testsupport::pressKeys(QStringLiteral("F6"));
        QVERIFY2(untilScreen(toolbarShown, &why), qPrintable(why));
        testsupport::pressKeys(QLatin1String(way.leave));
        QVERIFY2(untilScreen([](const QImage &screen) { return !toolbarShown(screen); }, &why),
                 qPrintable(why));
        testsupport::pressKeys(QString(QLatin1Char(way.key)));
        QVERIFY2(pageTyped(QLatin1Char(way.key)), way.leave);
    }

    // The info panel: opened by its key with the focus inside, the ring on its tabs, Tab moves it,
    // Escape closes the panel and the page has the keys again.
    testsupport::pressKeys(QStringLiteral("ctrl+alt+i"));
    QVERIFY2(
        untilScreen([&](const QImage &screen) { return panelShown(screen) && ringAt(panel)(screen); }, &why),
        qPrintable(why));
    const QRect onTab = ringIn(shot, panel);
    testsupport::pressKeys(QStringLiteral("Tab"));
    QVERIFY2(
        untilScreen(
            [&](const QImage &screen) { return ringAt(panel)(screen) && ringIn(screen, panel) != onTab; },
            &why),
        qPrintable(why));
    // The order runs on between the toolbar and the open panel: Shift+Tab from "Back" lands on
    // the panel's last button, and the toolbar stays.
    testsupport::pressKeys(QStringLiteral("F6"));
    QVERIFY2(untilScreen([&](const QImage &screen) { return ringIn(screen, upperRow) == onBack; }, &why),
             qPrintable(why));
    testsupport::pressKeys(QStringLiteral("shift+Tab"));
    QVERIFY2(untilScreen(
                 [&](const QImage &screen) {
                     return toolbarShown(screen) && ringIn(screen, upperRow).isEmpty() &&
                            ringIn(screen, panel).top() < panel.top() + 50 &&
                            ringIn(screen, panel).left() > panel.right() - 40;
                 },
                 &why),
             qPrintable(why));
    // Escape closes the panel; the focus goes back to the page, and the toolbar with it.
    testsupport::pressKeys(QStringLiteral("Escape"));
    QVERIFY2(
        untilScreen([](const QImage &screen) { return !panelShown(screen) && !toolbarShown(screen); }, &why),
        qPrintable(why));
    testsupport::pressKeys(QStringLiteral("d"));
    QVERIFY2(pageTyped(QLatin1Char('d')), "the focus did not go back to the page after the panel");

    // A toolbar button works from the keyboard: Return on "Find problem", the sixth, opens the
    // palette; Escape closes it.
    testsupport::pressKeys(QStringLiteral("F6"));
    QVERIFY2(untilScreen(toolbarShown, &why), qPrintable(why));
    for (int i = 0; i < 5; ++i)
        testsupport::pressKeys(QStringLiteral("Tab"));
    testsupport::pressKeys(QStringLiteral("Return"));
    const QString palette = QStringLiteral("Open LeetCode problem");
    QVERIFY2(testsupport::waitFor([&] { return !testsupport::windowId(palette).isEmpty(); }, 15000),
             "Return on Find problem opened no palette");
    QTest::qWait(500);
    testsupport::xdotool(
        {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Escape")});
    QVERIFY2(testsupport::waitFor([&] { return testsupport::windowId(palette).isEmpty(); }, 10000),
             "Escape left the palette open");
    testsupport::stopProcess(veltrana);
}

void NamedControlsE2eTest::textsMeetContrast_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("white page") << QStringLiteral("ffffff");
    QTest::newRow("black page") << QStringLiteral("000000");
    QTest::newRow("mid-grey page") << QStringLiteral("808080");
}

void NamedControlsE2eTest::textsMeetContrast()
{
    QFETCH(QString, page);
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("enablePomodoro"), true);
    config.insert(QStringLiteral("trackerApiToken"), QStringLiteral("a11y-token"));
    config.insert(QStringLiteral("startUrl"),
                  server->baseUrl().toString() + QStringLiteral("/a11y-page?bg=") + page);
    QProcess veltrana;
    testsupport::Reaper reaper{veltrana};
    QVERIFY(launchOnPage(veltrana, config));
    const int width = QGuiApplication::primaryScreen()->size().width();

    QString why;
    testsupport::pressKeys(QStringLiteral("ctrl+alt+i"));
    QVERIFY2(untilScreen(panelShown, &why), qPrintable(why));
    // The Similar tab, chosen with the arrow key: its text is the panel's body text.
    testsupport::pressKeys(QStringLiteral("Right"));
    testsupport::pressKeys(QStringLiteral("F6"));
    QVERIFY2(untilScreen(toolbarShown, &why), qPrintable(why));
    // The ring on Back is not text: Shift+Tab moves it out of the measured labels, onto the
    // panel's last button.
    testsupport::pressKeys(QStringLiteral("shift+Tab"));
    QTest::qWait(1200);
    QImage shot = testsupport::grabScreen();

    // Opaque: the same toolbar colour over any page.
    QCOMPARE(backgroundOf(shot, toolbarGap(width)), toolbarBackground);

    const QRect panel = panelRect(width);
    QVERIFY2(readable(shot,
                      {{"toolbar buttons", QRect(8, 8, 300, 28)},
                       {"tracker view buttons", QRect(8, 52, 300, 28)},
                       {"End session", QRect(width - 140, 8, 130, 28)},
                       {"info panel tab titles", QRect(panel.left() + 14, panel.top() + 14, 220, 26)},
                       {"info panel text", QRect(panel.left() + 14, panel.top() + 44, 340, 40)}},
                      &why),
             qPrintable(why));

    // The focus badge, under the toolbar: Escape closes the panel, the focus goes back to the page
    // and the toolbar with it.
    testsupport::pressKeys(QStringLiteral("Escape"));
    QVERIFY2(untilScreen([](const QImage &screen) { return !toolbarShown(screen); }, &why), qPrintable(why));
    QTest::qWait(1200);
    shot = testsupport::grabScreen();
    // The badge ends 16 px from the right edge, 16 px from the top, 52 px high; its lines are
    // at least 100 px long, and end 12 px before its right edge.
    const int right = width - 16 - 12;
    QVERIFY2(readable(shot,
                      {{"focus badge, first line", QRect(right - 88, 16 + 6, 88, 18)},
                       {"focus badge, second line", QRect(right - 88, 16 + 30, 88, 16)}},
                      &why),
             qPrintable(why));
    testsupport::stopProcess(veltrana);
}

VELTRANA_TEST_MAIN(NamedControlsE2eTest)

#include "tst_e2e_namedcontrols.moc"
