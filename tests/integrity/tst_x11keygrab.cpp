// The X11 keyboard backend under a real X server: shortcuts fire while another program has the
// focus, and what the rule passes or blocks is what that program sees.
#include "DesktopTools.h"
#include "integrity/KeyboardHook.h"
#include "TestSupport.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The keysym names xev reported for key presses so far.
QStringList pressedKeys(const QByteArray &xevOutput)
{
    static const QRegularExpression press(
        QStringLiteral("KeyPress event.*?\\(keysym 0x[0-9a-f]+, ([^)]+)\\)"),
        QRegularExpression::DotMatchesEverythingOption);
    QStringList keys;
    const QString text = QString::fromLatin1(xevOutput);
    for (QRegularExpressionMatchIterator it = press.globalMatch(text); it.hasNext();)
        keys.append(it.next().captured(1));
    return keys;
}

using testsupport::xdotool;

} // namespace

class X11KeyGrabTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void keysReachTheRightPlace_data();
    void keysReachTheRightPlace();
    void removedHookReleasesTheKeys();
    void shortcutWhileFocusedKeepsTheFocus();
    void keysTheWindowManagerHoldsAreReported();

private:
    // Sends the keys to whatever has the focus, then a marker, and returns what xev saw in between.
    QStringList keysSeenByOtherProgram(const QString &keys);

    QProcess xev;
    QByteArray xevOutput;
    ShortcutTable holder;
    int reloads = 0;
    int refreshes = 0;
};

void X11KeyGrabTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    holder.add({0x52, true, true, false}, [this] { ++reloads; });     // Ctrl+Alt+R
    holder.add({0x74, false, false, false}, [this] { ++refreshes; }); // F5
    QVERIFY(holder.installHook());

    connect(&xev, &QProcess::readyReadStandardOutput, this,
            [this] { xevOutput += xev.readAllStandardOutput(); });
    xev.start(QStringLiteral("xev"), {QStringLiteral("-event"), QStringLiteral("keyboard")});
    QVERIFY(xev.waitForStarted());
    // xev names its window first thing: "Outer window is 0x..., inner window is 0x...".
    static const QRegularExpression outer(QStringLiteral("Outer window is (0x[0-9a-f]+)"));
    QString window;
    QVERIFY(testsupport::waitFor(
        [&] {
            window = outer.match(QString::fromLatin1(xevOutput)).captured(1);
            return !window.isEmpty();
        },
        10000));
    window = QString::number(window.toULongLong(nullptr, 16));
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    // Focus is on xev: a plain key reaches it.
    QCOMPARE(keysSeenByOtherProgram(QStringLiteral("a")), QStringList{QStringLiteral("a")});
}

void X11KeyGrabTest::cleanupTestCase()
{
    xev.kill();
    xev.waitForFinished();
}

QStringList X11KeyGrabTest::keysSeenByOtherProgram(const QString &keys)
{
    const qsizetype before = pressedKeys(xevOutput).size();
    xdotool(QStringList{QStringLiteral("key")} + keys.split(QLatin1Char(' ')) +
            QStringList{QStringLiteral("z")});
    testsupport::waitFor([&] { return pressedKeys(xevOutput).mid(before).contains(QStringLiteral("z")); },
                         10000);
    QStringList seen = pressedKeys(xevOutput).mid(before);
    seen.removeAll(QStringLiteral("z"));
    // Modifier presses on their own are not the question here.
    static const QRegularExpression modifier(QStringLiteral("^(Control|Alt|Shift|Super|Meta)_[LR]$"));
    seen.removeIf([](const QString &key) { return modifier.match(key).hasMatch(); });
    return seen;
}

void X11KeyGrabTest::keysReachTheRightPlace_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<int>("reloadsAdded");
    QTest::addColumn<int>("refreshesAdded");
    QTest::newRow("Ctrl+Alt+R fires, never reaches the other program")
        << "ctrl+alt+r" << QStringList{} << 1 << 0;
    QTest::newRow("Ctrl+Alt+R with Caps Lock on")
        << "Caps_Lock ctrl+alt+r Caps_Lock"
        << QStringList{QStringLiteral("Caps_Lock"), QStringLiteral("Caps_Lock")} << 1 << 0;
    QTest::newRow("Ctrl+Alt+Win+R fires") << "ctrl+alt+super+r" << QStringList{} << 1 << 0;
    QTest::newRow("F5 fires") << "F5" << QStringList{} << 0 << 1;
    QTest::newRow("Ctrl+F5 passes") << "ctrl+F5" << QStringList{QStringLiteral("F5")} << 0 << 0;
    QTest::newRow("Ctrl+Alt+Shift+R passes")
        << "ctrl+alt+shift+r" << QStringList{QStringLiteral("R")} << 0 << 0;
    // Plain Print Screen, Win+D, Alt+Tab and Alt+Esc belong to the window manager here (openbox binds
    // them first), so they stay out of this table.
    QTest::newRow("Shift+Print Screen blocked") << "shift+Print" << QStringList{} << 0 << 0;
    QTest::newRow("Ctrl+Print Screen blocked") << "ctrl+Print" << QStringList{} << 0 << 0;
    QTest::newRow("Windows key blocked") << "super" << QStringList{} << 0 << 0;
    QTest::newRow("Ctrl+Esc blocked") << "ctrl+Escape" << QStringList{} << 0 << 0;
    QTest::newRow("Esc passes") << "Escape" << QStringList{QStringLiteral("Escape")} << 0 << 0;
    QTest::newRow("Win+G blocked") << "super+g" << QStringList{} << 0 << 0;
    QTest::newRow("Win+Tab blocked") << "super+Tab" << QStringList{} << 0 << 0;
    QTest::newRow("Win+Ctrl+D blocked") << "super+ctrl+d" << QStringList{} << 0 << 0;
    QTest::newRow("Win+Shift+S blocked") << "super+shift+s" << QStringList{} << 0 << 0;
    QTest::newRow("plain letters pass") << "r d s" << QStringList{"r", "d", "s"} << 0 << 0;
    // The window manager's own ways out, in the variants openbox leaves free.
    QTest::newRow("Ctrl+Alt+Shift+Left blocked") << "ctrl+alt+shift+Left" << QStringList{} << 0 << 0;
    QTest::newRow("Ctrl+Alt+Win+Right blocked") << "ctrl+alt+super+Right" << QStringList{} << 0 << 0;
    QTest::newRow("Alt+Shift+Space blocked") << "alt+shift+space" << QStringList{} << 0 << 0;
    QTest::newRow("arrows alone pass") << "Left Right" << QStringList{"Left", "Right"} << 0 << 0;
}

void X11KeyGrabTest::keysReachTheRightPlace()
{
    QFETCH(QString, keys);
    QFETCH(QStringList, seen);
    QFETCH(int, reloadsAdded);
    QFETCH(int, refreshesAdded);
    const int reloadsBefore = reloads;
    const int refreshesBefore = refreshes;
    QCOMPARE(keysSeenByOtherProgram(keys), seen);
    QTRY_COMPARE(reloads, reloadsBefore + reloadsAdded);
    QTRY_COMPARE(refreshes, refreshesBefore + refreshesAdded);
    // Nothing extra arrives later.
    QTest::qWait(100);
    QCOMPARE(reloads, reloadsBefore + reloadsAdded);
    QCOMPARE(refreshes, refreshesBefore + refreshesAdded);
}

void X11KeyGrabTest::removedHookReleasesTheKeys()
{
    holder.removeHook();
    const int before = reloads;
    QCOMPARE(keysSeenByOtherProgram(QStringLiteral("ctrl+alt+r shift+Print super+g")),
             (QStringList{QStringLiteral("r"), QStringLiteral("Print"), QStringLiteral("g")}));
    QTest::qWait(100);
    QCOMPARE(reloads, before);
    QVERIFY(holder.installHook());
    QCOMPARE(keysSeenByOtherProgram(QStringLiteral("ctrl+alt+r")), QStringList{});
    QTRY_COMPARE(reloads, before + 1);
}

void X11KeyGrabTest::shortcutWhileFocusedKeepsTheFocus()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("grab focus probe"));
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId())});
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);

    QList<Qt::ApplicationState> changes;
    connect(qApp, &QGuiApplication::applicationStateChanged, &window,
            [&](Qt::ApplicationState state) { changes.append(state); });
    const int before = reloads;
    // Held longer than the toolkit waits before it treats a lost focus as real.
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+r")});
    QTest::qWait(800);
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+r")});
    // The held key repeats, and each repeat fires, as on Windows.
    QTRY_VERIFY(reloads > before);
    QTest::qWait(200);
    QVERIFY2(changes.isEmpty(), "the shortcut's grab looked like a focus loss");
}

void X11KeyGrabTest::keysTheWindowManagerHoldsAreReported()
{
    const std::vector<std::string> held = holder.unavailableCombinations();
    QStringList names;
    for (const std::string &name : held)
        names.append(QString::fromStdString(name));
    // Openbox's own bindings, which it grabbed first.
    for (const QString &combination :
         {QStringLiteral("Ctrl+Alt+Left"), QStringLiteral("Ctrl+Alt+Right"), QStringLiteral("Ctrl+Alt+Up"),
          QStringLiteral("Ctrl+Alt+Down"), QStringLiteral("Alt+Space"), QStringLiteral("Print")})
        QVERIFY2(names.count(combination) == 1,
                 qPrintable(combination + QStringLiteral(": ") + names.join(',')));
    // What this program did get is not in the list.
    QVERIFY(!names.contains(QStringLiteral("Ctrl+Alt+R")));
    QVERIFY(!names.contains(QStringLiteral("F5")));
    QVERIFY(!names.contains(QStringLiteral("Ctrl+Escape")));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    X11KeyGrabTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11keygrab.moc"
