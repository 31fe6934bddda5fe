// Which environment variables may reach the web engine.
#include "app/EngineEnvironment.h"

#include <QtTest>

#include <utility>

// Pins the rules by which the program judges its environment before the web engine starts.
// verdictFor decides on one variable, judge sorts a whole list, and prepareProcessEnvironment
// applies the outcome to the running process, so the tests go from single verdicts to the real
// environment. Further tables cover the sandbox switches, the choice of display platform, the
// engine's host rules and the accessibility variable. Most tests pass their facts in as arguments;
// the two that call prepareProcessEnvironment change the test's own variables.
class EngineEnvironmentTest : public QObject
{
    Q_OBJECT
private slots:
    void verdicts_data();
    void verdicts();
    void judgeSortsAndSplits();
    void judgeNamesWhatTurnsTheSandboxOff();
    void sandboxSwitches_data();
    void sandboxSwitches();
    void platforms_data();
    void platforms();
    void platformChoice_data();
    void platformChoice();
    void refusalNamesEachVariable_data();
    void refusalNamesEachVariable();
    void processEnvironmentIsCleaned();
    void hostRuleFlags_data();
    void hostRuleFlags();
    void accessibilityWanted_data();
    void accessibilityWanted();
    void accessibilityVariableIsTheProgramsOwn_data();
    void accessibilityVariableIsTheProgramsOwn();
};

// Test columns store their values through Qt's meta type system, and verdicts_data has a column of
// each of these types.
Q_DECLARE_METATYPE(engineenv::Verdict)
Q_DECLARE_METATYPE(engineenv::Privilege)

void EngineEnvironmentTest::verdicts_data()
{
    using engineenv::Privilege;
    using engineenv::Verdict;
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<Privilege>("privilege");

    // Clear and Refuse differ in kind: a cleared variable is dropped and the start goes on, a
    // refused one is reported by name.
    QTest::newRow("remote debugging port") << "QTWEBENGINE_REMOTE_DEBUGGING"
                                           << "127.0.0.1:9222" << Verdict::Clear << Privilege::User;
    QTest::newRow("remote debugging, empty") << "QTWEBENGINE_REMOTE_DEBUGGING"
                                             << "" << Verdict::Clear << Privilege::User;
    // Flags from outside are dropped rather than refused, because the program puts its own in
    // their place. Only a switch against the sandbox, further down, turns this into a refusal.
    QTest::newRow("chromium flags") << "QTWEBENGINE_CHROMIUM_FLAGS"
                                    << "--remote-debugging-pipe" << Verdict::Clear << Privilege::User;
    QTest::newRow("foreign engine process") << "QTWEBENGINEPROCESS_PATH"
                                            << "/tmp/evil" << Verdict::Refuse << Privilege::User;
    QTest::newRow("foreign resources") << "QTWEBENGINE_RESOURCES_PATH"
                                       << "/tmp/res" << Verdict::Refuse << Privilege::User;
    QTest::newRow("foreign locales") << "QTWEBENGINE_LOCALES_PATH"
                                     << "/tmp/loc" << Verdict::Refuse << Privilege::User;
    QTest::newRow("plugin path") << "QT_PLUGIN_PATH"
                                 << "/tmp/plugins" << Verdict::Refuse << Privilege::User;
    QTest::newRow("platform plugin path") << "QT_QPA_PLATFORM_PLUGIN_PATH"
                                          << "/tmp/qpa" << Verdict::Refuse << Privilege::User;
    QTest::newRow("qml imports") << "QML_IMPORT_PATH"
                                 << "/tmp/qml" << Verdict::Refuse << Privilege::User;
    QTest::newRow("qml2 imports") << "QML2_IMPORT_PATH"
                                  << "/tmp/qml" << Verdict::Refuse << Privilege::User;
    QTest::newRow("preload") << "LD_PRELOAD"
                             << "/tmp/hook.so" << Verdict::Refuse << Privilege::User;
    QTest::newRow("audit") << "LD_AUDIT"
                           << "/tmp/audit.so" << Verdict::Refuse << Privilege::User;
    // Two spaces count as blank. The value is judged without its surrounding white space, so a
    // variable with no effect does not stop the start.
    QTest::newRow("preload, blank: loads nothing") << "LD_PRELOAD"
                                                   << "  " << Verdict::Clear << Privilege::User;
    // Loader and plugin variables that put foreign code or output first.
    QTest::newRow("library path") << "LD_LIBRARY_PATH"
                                  << "/opt/qt/lib" << Verdict::Refuse << Privilege::User;
    // Being root changes nothing here; the privilege matters only for what concerns the sandbox.
    QTest::newRow("library path, root too") << "LD_LIBRARY_PATH"
                                            << "/tmp" << Verdict::Refuse << Privilege::Root;
    QTest::newRow("loader debugging") << "LD_DEBUG"
                                      << "all" << Verdict::Refuse << Privilege::User;
    QTest::newRow("loader debugging output") << "LD_DEBUG_OUTPUT"
                                             << "/tmp/ld" << Verdict::Refuse << Privilege::User;
    QTest::newRow("plugin debugging") << "QT_DEBUG_PLUGINS"
                                      << "1" << Verdict::Refuse << Privilege::User;
    QTest::newRow("style override") << "QT_STYLE_OVERRIDE"
                                    << "fusion" << Verdict::Refuse << Privilege::User;
    QTest::newRow("library path, blank") << "LD_LIBRARY_PATH"
                                         << "" << Verdict::Clear << Privilege::User;
    // The display platform: this system's own only.
    QTest::newRow("platform vnc") << "QT_QPA_PLATFORM"
                                  << "vnc" << Verdict::Refuse << Privilege::User;
    // Root gets no exception for the platform either.
    QTest::newRow("platform offscreen") << "QT_QPA_PLATFORM"
                                        << "offscreen" << Verdict::Refuse << Privilege::Root;
    // In Qt's syntax, options follow the platform name after a colon. They do not hide the name
    // before it.
    QTest::newRow("platform vnc with options") << "QT_QPA_PLATFORM"
                                               << "vnc:size=800x600" << Verdict::Refuse << Privilege::User;
    // Qt tries the names of such a list in turn, so an admitted first entry would not settle which
    // platform is used in the end.
    QTest::newRow("platform fallback list") << "QT_QPA_PLATFORM"
                                            << "xcb;offscreen" << Verdict::Refuse << Privilege::User;
    QTest::newRow("platform minimal") << "QT_QPA_PLATFORM"
                                      << "minimal" << Verdict::Refuse << Privilege::User;
    QTest::newRow("platform xcb") << "QT_QPA_PLATFORM"
                                  << "xcb" << Verdict::Keep << Privilege::User;
#ifdef Q_OS_LINUX
    QTest::newRow("platform wayland") << "QT_QPA_PLATFORM"
                                      << "wayland" << Verdict::Keep << Privilege::User;
    QTest::newRow("platform wayland-egl") << "QT_QPA_PLATFORM"
                                          << "wayland-egl" << Verdict::Refuse << Privilege::User;
    // Both names are admitted on their own, yet the list is refused: exactly one platform has to
    // be named.
    QTest::newRow("platform wayland, xcb fallback") << "QT_QPA_PLATFORM"
                                                    << "wayland;xcb" << Verdict::Refuse << Privilege::User;
#endif
    QTest::newRow("platform blank") << "QT_QPA_PLATFORM"
                                    << "" << Verdict::Clear << Privilege::User;
    // The renderer sandbox: only root, where the engine cannot sandbox, runs without it.
    QTest::newRow("sandbox off under root") << "QTWEBENGINE_DISABLE_SANDBOX"
                                            << "1" << Verdict::Keep << Privilege::Root;
    QTest::newRow("sandbox off as a user") << "QTWEBENGINE_DISABLE_SANDBOX"
                                           << "1" << Verdict::Refuse << Privilege::User;
    // The verdict does not look at what the value means: 0 is refused like 1.
    QTest::newRow("sandbox off as a user, any value") << "QTWEBENGINE_DISABLE_SANDBOX"
                                                      << "0" << Verdict::Refuse << Privilege::User;
    QTest::newRow("sandbox variable blank: still read as set") << "QTWEBENGINE_DISABLE_SANDBOX"
                                                               << "" << Verdict::Clear << Privilege::User;
    // The switch stands second on purpose. The whole text has to be searched, not only its
    // beginning.
    QTest::newRow("no-sandbox switch in the flags")
        << "QTWEBENGINE_CHROMIUM_FLAGS"
        << "--foo --no-sandbox" << Verdict::Refuse << Privilege::User;
    QTest::newRow("seccomp switch in the flags")
        << "QTWEBENGINE_CHROMIUM_FLAGS"
        << "--disable-seccomp-filter-sandbox" << Verdict::Refuse << Privilege::User;
    // Not Keep, unlike the variable above: root may run without the sandbox, but flags from
    // outside are still replaced by the program's own.
    QTest::newRow("no-sandbox switch in the flags, root")
        << "QTWEBENGINE_CHROMIUM_FLAGS"
        << "--no-sandbox" << Verdict::Clear << Privilege::Root;
    // What the tests, the harness and ordinary desktops set keeps working.
    QTest::newRow("accessibility") << "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"
                                   << "1" << Verdict::Keep << Privilege::User;
    QTest::newRow("scene graph") << "QT_QUICK_BACKEND"
                                 << "software" << Verdict::Keep << Privilege::User;
    // Names are compared as a whole. This row adds a suffix to a listed name and the next one a
    // prefix, and neither may match.
    QTest::newRow("similar name") << "QTWEBENGINE_REMOTE_DEBUGGING_X"
                                  << "1" << Verdict::Keep << Privilege::User;
    QTest::newRow("similar loader name") << "XLD_DEBUG"
                                         << "1" << Verdict::Keep << Privilege::User;
}

void EngineEnvironmentTest::verdicts()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(engineenv::Verdict, verdict);
    QFETCH(engineenv::Privilege, privilege);
    QCOMPARE(engineenv::verdictFor(name, value, privilege), verdict);
}

void EngineEnvironmentTest::judgeSortsAndSplits()
{
    // The names come out sorted, not in the order given. Splitting at the first equals sign
    // matters for --a=b=c: split at the last one, the name would be
    // QTWEBENGINE_CHROMIUM_FLAGS=--a=b and match nothing. HOME and the two malformed entries, one
    // without a name and one without a value, appear in neither list.
    const engineenv::Outcome outcome = engineenv::judge(
        {QStringLiteral("QT_PLUGIN_PATH=/x"), QStringLiteral("HOME=/home/c"),
         QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING=9222"), QStringLiteral("LD_PRELOAD=/y.so"),
         QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=--a=b=c"), QStringLiteral("=odd"),
         QStringLiteral("novalue")});
    QCOMPARE(outcome.cleared, (QStringList{QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                                           QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING")}));
    QCOMPARE(outcome.refused, (QStringList{QStringLiteral("LD_PRELOAD"), QStringLiteral("QT_PLUGIN_PATH")}));
}

void EngineEnvironmentTest::judgeNamesWhatTurnsTheSandboxOff()
{
    // One environment judged under both privileges, so the difference in the outcome can come only
    // from the privilege.
    const QStringList environment{QStringLiteral("HOME=/root"),
                                  QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")};
    const engineenv::Outcome root = engineenv::judge(environment, engineenv::Privilege::Root);
    // For root the variable is allowed but not passed over in silence: the outcome names it, so
    // the caller can tell that the sandbox is off and why.
    QCOMPARE(root.sandboxDisabledBy, QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    QVERIFY(root.refused.isEmpty());
    const engineenv::Outcome user = engineenv::judge(environment, engineenv::Privilege::User);
    // The same variable is refused for a user, so it turns nothing off and is not named here. It
    // appears in one place or the other, not in both.
    QVERIFY(user.sandboxDisabledBy.isEmpty());
    QCOMPARE(user.refused, QStringList{QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")});
    QVERIFY(engineenv::judge({QStringLiteral("HOME=/root")}, engineenv::Privilege::Root)
                .sandboxDisabledBy.isEmpty());
}

void EngineEnvironmentTest::sandboxSwitches_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("found");
    // Without a leading dash it is an ordinary value, here the candidate's name, and not a switch.
    QTest::newRow("none") << QStringList{QStringLiteral("--candidate"), QStringLiteral("no-sandbox")}
                          << QStringList();
    QTest::newRow("double dash") << QStringList{QStringLiteral("--no-sandbox")}
                                 << QStringList{QStringLiteral("--no-sandbox")};
    // One dash counts like two. The part from the equals sign on is cut off, while the dash stays
    // as it was typed.
    QTest::newRow("single dash, value") << QStringList{QStringLiteral("-disable-setuid-sandbox=1")}
                                        << QStringList{QStringLiteral("-disable-setuid-sandbox")};
    // Matches keep the order of the arguments, and --foo between them is left out.
    QTest::newRow("seccomp and gpu") << QStringList{QStringLiteral("--disable-seccomp-filter-sandbox"),
                                                    QStringLiteral("--foo"),
                                                    QStringLiteral("--disable-gpu-sandbox")}
                                     << QStringList{QStringLiteral("--disable-seccomp-filter-sandbox"),
                                                    QStringLiteral("--disable-gpu-sandbox")};
    // Chromium then runs the renderer inside the browser process, so no separate process is left
    // to be sandboxed. That is why it counts, although its name does not mention the sandbox.
    QTest::newRow("renderer in the browser")
        << QStringList{QStringLiteral("--single-process")} << QStringList{QStringLiteral("--single-process")};
    // Compared without regard to case but returned as typed, so a message can quote what the user
    // wrote.
    QTest::newRow("case") << QStringList{QStringLiteral("--No-Sandbox")}
                          << QStringList{QStringLiteral("--No-Sandbox")};
    // The longer name begins with a listed one. A comparison by prefix would report it wrongly.
    QTest::newRow("longer name") << QStringList{QStringLiteral("--no-sandboxes")} << QStringList();
}

void EngineEnvironmentTest::sandboxSwitches()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, found);
    QCOMPARE(engineenv::sandboxSwitches(arguments), found);
}

void EngineEnvironmentTest::platforms_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("admitted");
#if defined(Q_OS_WIN)
    // Each system admits its own platforms only, so xcb changes sides between the two branches.
    QTest::newRow("own") << "windows" << true;
    QTest::newRow("xcb") << "xcb" << false;
    QTest::newRow("wayland") << "wayland" << false;
#else
    QTest::newRow("own") << "xcb" << true;
    QTest::newRow("own, case") << "XCB" << true;
    QTest::newRow("wayland") << "wayland" << true;
    QTest::newRow("windows") << "windows" << false;
#endif
    // Other plugins of Qt's Wayland family, and the eglfs family without any display server.
    QTest::newRow("wayland-egl") << "wayland-egl" << false;
    QTest::newRow("wayland-xcomposite-glx") << "wayland-xcomposite-glx" << false;
    QTest::newRow("eglfs") << "eglfs" << false;
    QTest::newRow("linuxfb") << "linuxfb" << false;
    QTest::newRow("vnc") << "vnc" << false;
    QTest::newRow("offscreen") << "offscreen" << false;
    QTest::newRow("minimal") << "minimal" << false;
    // No name is not an admitted name. The blank variable in verdicts_data is a different matter:
    // it is cleared, and the platform is then chosen from the other facts.
    QTest::newRow("empty") << "" << false;
}

void EngineEnvironmentTest::platforms()
{
    QFETCH(QString, platform);
    QFETCH(bool, admitted);
    QCOMPARE(engineenv::platformAdmitted(platform), admitted);
}

void EngineEnvironmentTest::platformChoice_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("sessionType");
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<QString>("x11Display");
    // answers, shell, inhibits shortcuts
    QTest::addColumn<QList<bool>>("compositor");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("reason");
    // The three compositor states most rows use: everything offered, all but the inhibition of
    // shortcuts, and no answer at all.
    const QList<bool> full{true, true, true};
    const QList<bool> noInhibit{true, true, false};
    const QList<bool> none{false, false, false};
    // An explicit request comes before everything else, even with a complete Wayland compositor at
    // hand.
    QTest::newRow("operator asks for xcb on wayland") << "xcb"
                                                      << "wayland"
                                                      << "wayland-0"
                                                      << ":0" << full << "xcb"
                                                      << "set by QT_QPA_PLATFORM";
    // The leading space and the capital letter are removed before comparing. The request also
    // holds although no compositor answers and only an X display is named.
    QTest::newRow("operator asks for wayland, case") << " Wayland"
                                                     << ""
                                                     << ""
                                                     << ":0" << none << "wayland"
                                                     << "set by QT_QPA_PLATFORM";
    QTest::newRow("desktop wayland session") << ""
                                             << "wayland"
                                             << "wayland-0"
                                             << ":0" << full << "wayland"
                                             << "wayland session, compositor inhibits shortcuts";
    // No session type is given, yet an answering compositor with a shell is enough. The lacking
    // inhibition changes the reason, not the platform.
    QTest::newRow("kiosk compositor without inhibition")
        << ""
        << ""
        << "wayland-0"
        << ":1" << noInhibit << "wayland"
        << "wayland session, compositor offers no shortcut inhibition";
    // The variable alone proves nothing. It may outlive its compositor, so without an answer the X
    // display is used.
    QTest::newRow("stale WAYLAND_DISPLAY, X display") << ""
                                                      << ""
                                                      << "wayland-9"
                                                      << ":0" << none << "xcb"
                                                      << "no wayland compositor answers, X display";
    // A compositor that answers is still no use without a shell, and offering inhibition does not
    // make up for it.
    QTest::newRow("compositor without shell") << ""
                                              << "wayland"
                                              << "wayland-0"
                                              << ":0" << QList<bool>{true, false, true} << "xcb"
                                              << "wayland compositor has no shell, X display";
    // Nothing answers and no X display is named, so the session type alone decides for Wayland.
    QTest::newRow("wayland session, nothing else") << ""
                                                   << "wayland"
                                                   << ""
                                                   << "" << none << "wayland"
                                                   << "wayland session, no X display";
    // The other way round from the desktop row: the session type x11 wins over a complete
    // compositor, which here only runs nested inside the X session.
    QTest::newRow("x11 session with a nested compositor") << ""
                                                          << "x11"
                                                          << "wayland-1"
                                                          << ":0" << full << "xcb"
                                                          << "x11 session";
    QTest::newRow("x11 display only") << ""
                                      << ""
                                      << ""
                                      << ":0" << none << "xcb"
                                      << "X display";
    // Even with nothing to go by a platform is returned, and the reason says that no display was
    // named.
    QTest::newRow("tty without display") << ""
                                         << "tty"
                                         << ""
                                         << "" << none << "xcb"
                                         << "no display named";
}

void EngineEnvironmentTest::platformChoice()
{
    QFETCH(QString, requested);
    QFETCH(QString, sessionType);
    QFETCH(QString, waylandDisplay);
    QFETCH(QString, x11Display);
    QFETCH(QList<bool>, compositor);
    QFETCH(QString, platform);
    QFETCH(QString, reason);
    engineenv::DisplayFacts facts;
    facts.requested = requested;
    facts.sessionType = sessionType;
    facts.waylandDisplay = waylandDisplay;
    facts.x11Display = x11Display;
    // value() gives false for an index the list does not have, so a shorter row would read as a
    // compositor that offers less.
    facts.compositorAnswers = compositor.value(0);
    facts.compositorHasShell = compositor.value(1);
    facts.compositorInhibitsShortcuts = compositor.value(2);
    const engineenv::PlatformChoice choice = engineenv::choosePlatform(facts);
    QCOMPARE(choice.platform, platform);
    QCOMPARE(choice.reason, reason);
    // Whatever it picks is a platform a session may run on.
    QVERIFY(engineenv::platformAdmitted(choice.platform));
}

void EngineEnvironmentTest::refusalNamesEachVariable_data()
{
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << QStringList{QStringLiteral("QT_PLUGIN_PATH")}
                         << "Environment variable not allowed: QT_PLUGIN_PATH";
    // From two names on, the wording changes to the plural, and the names are joined by a comma
    // and a space in the order given.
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
    // One variable for each way of treatment: this one is removed, the flags are replaced, and the
    // import path is refused.
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--remote-debugging-port=1 --load-extension=/tmp/x");
    qputenv("QML2_IMPORT_PATH", "/tmp/qml");
    const engineenv::Outcome outcome = engineenv::prepareProcessEnvironment();
    QVERIFY(!qEnvironmentVariableIsSet("QTWEBENGINE_REMOTE_DEBUGGING"));
    // Refused does not mean left in place: the variable is reported and also gone from the
    // process.
    QVERIFY(!qEnvironmentVariableIsSet("QML2_IMPORT_PATH"));
    // Replaced as a whole, not extended: neither the debugging port nor the extension set above
    // survives.
    QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), engineenv::chromiumFlags());
    QVERIFY(outcome.refused.contains(QStringLiteral("QML2_IMPORT_PATH")));
    QVERIFY(outcome.cleared.contains(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING")));
    // Spelled out in full, so any change to the fixed flags has to be made here as well. The last
    // one keeps WebRTC from sending UDP past the proxy.
    QCOMPARE(engineenv::chromiumFlags(),
             QByteArray("--disable-renderer-backgrounding --disable-backgrounding-occluded-windows "
                        "--force-webrtc-ip-handling-policy=disable_non_proxied_udp"));
}

void EngineEnvironmentTest::hostRuleFlags_data()
{
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QStringList>("resource");
    QTest::addColumn<QByteArray>("flags");
    // Chromium normally reaches loopback addresses without the proxy; <-loopback> takes that
    // exception away. The hosts that follow in the list are the ones reached directly.
    const QByteArray proxy = "--proxy-server=http://127.0.0.1:9 --proxy-bypass-list=<-loopback>";
    // Each name gives two rules, itself and *. before it, because the wildcard does not cover the
    // bare name. localhost has to be listed like any other host.
    QTest::newRow("names and their subdomains")
        << QStringList{QStringLiteral("tracker.school.test"), QStringLiteral("localhost")} << QStringList()
        << proxy + ";tracker.school.test;*.tracker.school.test;localhost;*.localhost";
    QTest::newRow("resource hosts too")
        << QStringList{QStringLiteral("a.test")} << QStringList{QStringLiteral("cdn.test")}
        << proxy + ";a.test;*.a.test;cdn.test;*.cdn.test";
    // A wildcard before an address would mean nothing, so each gives a single rule. The IPv6
    // address is put in brackets, which keeps its colons from reading as a port.
    QTest::newRow("addresses have no subdomains")
        << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("::1")} << QStringList()
        << proxy + ";127.0.0.1;[::1]";
    // Semicolon, comma and white space separate rules or flags. An entry holding one is dropped
    // whole, not cut: with a.test;* taken over, the * would let every host past the proxy. Only
    // c.test is left.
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

void EngineEnvironmentTest::accessibilityWanted_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("wanted");
    // Only the text is judged, so neither bus has to exist while the test runs.
    const QString session = QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus");
    const QString atspi = QStringLiteral("AT_SPI_BUS_ADDRESS=unix:path=/run/user/1000/at-spi/bus");
    QTest::newRow("no bus") << QStringList{QStringLiteral("HOME=/home/c")} << false;
    QTest::newRow("session bus") << QStringList{session} << true;
    QTest::newRow("accessibility bus alone") << QStringList{atspi} << true;
    // A variable that is present but blank counts as no bus, and the two spaces show that white
    // space is ignored.
    QTest::newRow("empty addresses") << QStringList{QStringLiteral("DBUS_SESSION_BUS_ADDRESS="),
                                                    QStringLiteral("AT_SPI_BUS_ADDRESS=  ")}
                                     << false;
    // The opt-out outweighs a bus that is there.
    QTest::newRow("desktop opted out") << QStringList{session, QStringLiteral("NO_AT_BRIDGE=1")} << false;
    QTest::newRow("opt-out only when 1") << QStringList{QStringLiteral("NO_AT_BRIDGE=0"), atspi} << true;
}

void EngineEnvironmentTest::accessibilityWanted()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, wanted);
    QCOMPARE(engineenv::accessibilityWanted(environment), wanted);
}

void EngineEnvironmentTest::accessibilityVariableIsTheProgramsOwn_data()
{
    QTest::addColumn<QByteArray>("bus");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("set");
    QTest::newRow("bus: set, whatever it held")
        << QByteArray("unix:path=/tmp/bus") << QByteArray("0") << true;
    // The value 1 set beforehand must not survive: without a bus the variable is taken away,
    // whoever set it.
    QTest::newRow("no bus: removed") << QByteArray() << QByteArray("1") << false;
}

void EngineEnvironmentTest::accessibilityVariableIsTheProgramsOwn()
{
    QFETCH(QByteArray, bus);
    QFETCH(QByteArray, before);
    QFETCH(bool, set);
    // Both are read before anything is changed, so the end of the test can put them back.
    const QByteArray savedSession = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedAtspi = qgetenv("AT_SPI_BUS_ADDRESS");
    // This address alone would already make accessibility wanted, so a desktop's own value would
    // spoil the row without a bus.
    qunsetenv("AT_SPI_BUS_ADDRESS");
    if (bus.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    qputenv(engineenv::accessibilityVariable, before);
    const engineenv::Outcome outcome = engineenv::prepareProcessEnvironment();
    // Holds only while the environment the test was started in carries no refused variable, such
    // as LD_LIBRARY_PATH.
    QVERIFY(outcome.refused.isEmpty());
#ifdef Q_OS_LINUX
    // The variable is managed on Linux only. When set it must read 1, although the first row put 0
    // there before the call.
    QCOMPARE(qEnvironmentVariableIsSet(engineenv::accessibilityVariable), set);
    if (set)
        QCOMPARE(qgetenv(engineenv::accessibilityVariable), QByteArray("1"));
#else
    Q_UNUSED(set);
#endif
    // An unset variable and an empty one both read as an empty array, so both are restored by
    // removing the variable.
    for (const auto &[name, value] :
         {std::pair{"DBUS_SESSION_BUS_ADDRESS", savedSession}, std::pair{"AT_SPI_BUS_ADDRESS", savedAtspi}}) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

// The main function without a GUI application, so the test needs no display. The platforms above
// are judged as names and not opened.
QTEST_GUILESS_MAIN(EngineEnvironmentTest)
#include "tst_engineenvironment.moc"
