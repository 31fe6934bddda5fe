// Which command-line arguments no start may carry: Qt's own options, and the engine's no-sandbox
// switches for an ordinary user.
#include "app/CommandLine.h"

#include <QtTest>

// Lets a QVariant hold the enum, which the test table needs for a column of that type. It has to
// stand at global scope and before the first such column.
Q_DECLARE_METATYPE(engineenv::Privilege)

class CommandLineTest : public QObject
{
    Q_OBJECT
private slots:
    void refusedOptions_data();
    void refusedOptions();
    void refusalNamesEachOption_data();
    void refusalNamesEachOption();
    void candidateStillRead();
};

// Each row gives a full argument list, the privilege of the user and the options expected back.
// These are spelled as typed, dashes and case kept, with a joined value cut off.
void CommandLineTest::refusedOptions_data()
{
    using engineenv::Privilege;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Privilege>("privilege");
    QTest::addColumn<QStringList>("refused");

    // An ordinary start, accepted by itself in the first row. Most rows append the option under
    // test to it, so a refusal there can come only from what was added.
    const QStringList session{QStringLiteral("veltrana"), QStringLiteral("--candidate"), QStringLiteral("c1"),
                              QStringLiteral("--config"), QStringLiteral("/etc/veltrana/security.json")};
    // Works on a copy, so one row's additions do not reach the next.
    auto with = [&session](std::initializer_list<QString> extra) {
        QStringList arguments = session;
        for (const QString &argument : extra)
            arguments.append(argument);
        return arguments;
    };
    auto one = [](const char *option) {
        return QStringList{QString::fromLatin1(option)};
    };

    QTest::newRow("session's own") << session << Privilege::User << QStringList();
    QTest::newRow("entry asked for") << QStringList{QStringLiteral("veltrana"),
                                                    QStringLiteral("--ask-candidate"), QStringLiteral("-f"),
                                                    QStringLiteral("/etc/veltrana/kiosk.json")}
                                     << Privilege::User << QStringList();
    QTest::newRow("short forms, check")
        << QStringList{QStringLiteral("veltrana"), QStringLiteral("-c"),     QStringLiteral("x"),
                       QStringLiteral("-f"),       QStringLiteral("a.json"), QStringLiteral("--check-config")}
        << Privilege::User << QStringList();
    // Only the option is reported; its value vnc is not listed.
    QTest::newRow("platform") << with({QStringLiteral("-platform"), QStringLiteral("vnc")}) << Privilege::User
                              << one("-platform");
    // Qt takes its options with one dash or two, so both are refused, and the answer repeats the
    // form used.
    QTest::newRow("platform, double dash")
        << with({QStringLiteral("--platform"), QStringLiteral("offscreen")}) << Privilege::User
        << one("--platform");
    // Cut at the equals sign: -platform=vnc is reported as -platform. The row runs as root to show
    // that root lifts the sandbox rule, not the one for Qt's options.
    QTest::newRow("platform, joined value")
        << with({QStringLiteral("-platform=vnc")}) << Privilege::Root << one("-platform");
    // Begins with -platform but must be reported under its own full name.
    QTest::newRow("plugin path") << with({QStringLiteral("-platformpluginpath"), QStringLiteral("/tmp/p")})
                                 << Privilege::User << one("-platformpluginpath");
    QTest::newRow("theme") << with({QStringLiteral("-platformtheme"), QStringLiteral("gtk3")})
                           << Privilege::User << one("-platformtheme");
    QTest::newRow("plugin") << with({QStringLiteral("-plugin"), QStringLiteral("evdevkeyboard")})
                            << Privilege::User << one("-plugin");
    QTest::newRow("style") << with({QStringLiteral("--style=fusion")}) << Privilege::User << one("--style");
    QTest::newRow("style sheet") << with({QStringLiteral("-stylesheet"), QStringLiteral("/tmp/a.qss")})
                                 << Privilege::User << one("-stylesheet");
    QTest::newRow("reverse") << with({QStringLiteral("-reverse")}) << Privilege::User << one("-reverse");
    QTest::newRow("session") << with({QStringLiteral("-session"), QStringLiteral("s1")}) << Privilege::User
                             << one("-session");
    QTest::newRow("window geometry") << with({QStringLiteral("-qwindowgeometry"), QStringLiteral("10x10")})
                                     << Privilege::User << one("-qwindowgeometry");
    QTest::newRow("window title") << with({QStringLiteral("-qwindowtitle"), QStringLiteral("t")})
                                  << Privilege::User << one("-qwindowtitle");
    QTest::newRow("window icon") << with({QStringLiteral("-qwindowicon"), QStringLiteral("i.png")})
                                 << Privilege::User << one("-qwindowicon");
    QTest::newRow("display") << with({QStringLiteral("-display"), QStringLiteral(":7")}) << Privilege::User
                             << one("-display");
    QTest::newRow("geometry") << with({QStringLiteral("-geometry"), QStringLiteral("10x10+0+0")})
                              << Privilege::User << one("-geometry");
    QTest::newRow("qml debugger") << with({QStringLiteral("-qmljsdebugger=port:1234")}) << Privilege::User
                                  << one("-qmljsdebugger");
    QTest::newRow("x11 grab") << with({QStringLiteral("-nograb")}) << Privilege::User << one("-nograb");
    QTest::newRow("x11 sync") << with({QStringLiteral("-sync")}) << Privilege::User << one("-sync");
    QTest::newRow("x11 name") << with({QStringLiteral("-name"), QStringLiteral("n")}) << Privilege::User
                              << one("-name");
    QTest::newRow("testability") << with({QStringLiteral("-testability")}) << Privilege::User
                                 << one("-testability");
    QTest::newRow("widget count") << with({QStringLiteral("--widgetcount")}) << Privilege::User
                                  << one("--widgetcount");
    // Matching ignores case while the report keeps it, so -PLATFORM is caught as -platform is and
    // given back in capitals.
    QTest::newRow("case") << with({QStringLiteral("-PLATFORM"), QStringLiteral("vnc")}) << Privilege::User
                          << one("-PLATFORM");
    // A "--" does not end the search, and is not itself reported.
    QTest::newRow("after the end of options")
        << with({QStringLiteral("--"), QStringLiteral("-platform"), QStringLiteral("vnc")}) << Privilege::User
        << one("-platform");
    // Refused even though it stands where --candidate expects its value: being another option's
    // value does not shield an argument.
    QTest::newRow("as the candidate's value")
        << QStringList{QStringLiteral("veltrana"), QStringLiteral("--candidate"), QStringLiteral("-reverse")}
        << Privilege::User << one("-reverse");
    // -style comes twice, the second time with a joined value. It is listed once, at the place of
    // its first appearance, so the result is -style, -platform.
    QTest::newRow("several, each once")
        << with({QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("-platform"),
                 QStringLiteral("vnc"), QStringLiteral("-style=windows")})
        << Privilege::User << QStringList{QStringLiteral("-style"), QStringLiteral("-platform")};
    // Without a leading dash the word is not an option, even when it spells an option's name.
    QTest::newRow("a value is not an option")
        << with({QStringLiteral("platform")}) << Privilege::User << QStringList();
    // Names have to match whole; a search by prefix would wrongly refuse this one.
    QTest::newRow("longer name") << with({QStringLiteral("--platforms")}) << Privilege::User << QStringList();
    // The first element is the program's name and is skipped, even when it looks like an option.
    QTest::newRow("program name itself")
        << QStringList{QStringLiteral("-style")} << Privilege::User << QStringList();
    // The sandbox may only be off under root, where the engine cannot have one.
    QTest::newRow("no sandbox, user")
        << with({QStringLiteral("--no-sandbox")}) << Privilege::User << one("--no-sandbox");
    QTest::newRow("no seccomp, user") << with({QStringLiteral("--disable-seccomp-filter-sandbox")})
                                      << Privilege::User << one("--disable-seccomp-filter-sandbox");
    QTest::newRow("no setuid sandbox, user, value") << with({QStringLiteral("-disable-setuid-sandbox=1")})
                                                    << Privilege::User << one("-disable-setuid-sandbox");
    // Same arguments as in the row for an ordinary user, so the privilege alone makes the
    // difference.
    QTest::newRow("no sandbox, root")
        << with({QStringLiteral("--no-sandbox")}) << Privilege::Root << QStringList();
}

void CommandLineTest::refusedOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(engineenv::Privilege, privilege);
    QFETCH(QStringList, refused);
    // The leading :: is needed: inside the class the plain name means this test method, which
    // takes no arguments.
    QCOMPARE(::refusedOptions(arguments, privilege), refused);
}

void CommandLineTest::refusalNamesEachOption_data()
{
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QString>("text");
    // One option takes the singular, two the plural, joined by commas in the order given.
    QTest::newRow("one") << QStringList{QStringLiteral("-platform")}
                         << "Command-line option not allowed: -platform";
    QTest::newRow("two") << QStringList{QStringLiteral("-style"), QStringLiteral("--no-sandbox")}
                         << "Command-line options not allowed: -style, --no-sandbox";
}

void CommandLineTest::refusalNamesEachOption()
{
    QFETCH(QStringList, refused);
    QFETCH(QString, text);
    QCOMPARE(optionRefusalText(refused), text);
}

void CommandLineTest::candidateStillRead()
{
    // The elements of argv are char *, so the name is kept in a writable array and not in a
    // literal. Declared before bare, it also outlives it.
    char program[] = "veltrana";
    ProgramOnlyArguments bare(program);
    QCOMPARE(bare.count(), 1);
    QCOMPARE(QByteArray(bare.vector()[0]), QByteArray("veltrana"));
    // By the C convention argv holds a null pointer after its last entry, and code that walks it
    // to the end relies on that.
    QCOMPARE(bare.vector()[1], nullptr);
    // Blanks around the value are dropped, as they are for a typed ID.
    QCOMPARE(candidateFromArguments(
                 {QStringLiteral("veltrana"), QStringLiteral("--candidate"), QStringLiteral(" c7 ")}),
             QStringLiteral("c7"));
    // The entry's option leaves the other options where they were.
    const QStringList asking{QStringLiteral("veltrana"), QStringLiteral("--ask-candidate"),
                             QStringLiteral("-f"), QStringLiteral("k.json")};
    // --ask-candidate takes no value. If it did, it would swallow -f, and k.json would no longer
    // be read as the configuration.
    QVERIFY(candidateFromArguments(asking).isEmpty());
    QCOMPARE(configFromArguments(asking), QStringLiteral("k.json"));
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
