// Startup requirements and the rescan, from recorded facts.
#include "FactProbeSource.h"

#include "core/AppConfig.h"
#include "integrity/RequirementChecks.h"
#include "integrity/Requirements.h"

#include <QtTest>

#include <algorithm>
#include <cstring>

namespace {

// The startup requirements' answer as one text: the failure, empty when they all hold; the two
// parts of the answer must agree.
QString startupFailure(const AppConfig &config, ProbeSource &probes)
{
    QString failure;
    if (startupRequirementsMet(config, probes, &failure))
        return failure.isEmpty() ? QString() : QStringLiteral("met, yet: ") + failure;
    return failure.isEmpty() ? QStringLiteral("failed without a message") : failure;
}

// Findings a test row can switch on, each through the facts the real rules read.
enum Finding : unsigned
{
    // Each finding has its own bit, so a row can switch on several at once and show which check is
    // reported first. Remote | VirtualFirmware is 3, and with the two flags on the remote text
    // must win.
    Remote = 1 << 0,
    VirtualFirmware = 1 << 1,
    TwoScreens = 1 << 2,
    NoScreen = 1 << 3,
    Debugger = 1 << 4,
    RestrictedProcess = 1 << 5,
    RestrictedWindow = 1 << 6,
    Hypervisor = 1 << 7,
    VirtualAdapter = 1 << 8,
    MissingEdid = 1 << 9,
};

// Which checks are switched on.
enum Flag : unsigned
{
    FlagRemote = 1 << 0,
    FlagVm = 1 << 1,
    FlagMonitor = 1 << 2,
    FlagHypervisor = 1 << 3,
    FlagMac = 1 << 4,
    FlagDisplay = 1 << 5,
    FlagLists = 1 << 6,
    // The seven low bits, 1 << 0 to 1 << 6. A new flag at 1 << 7 would stay off in rows that use
    // AllFlags until this value grows to 0xff.
    AllFlags = 0x7f,
};

// The six switches are set both ways, so their defaults in AppConfig do not matter here. Without
// FlagLists the two lists stay as AppConfig creates them, and the "lists empty" row depends on
// that being empty. The debugger check has no flag, since the tests expect it to run with every
// flag off.
AppConfig configWith(unsigned flags)
{
    AppConfig config;
    config.rejectRemoteSession = flags & FlagRemote;
    config.rejectVirtualMachine = flags & FlagVm;
    config.requireSingleMonitor = flags & FlagMonitor;
    config.checkHypervisor = flags & FlagHypervisor;
    config.checkMacAddress = flags & FlagMac;
    config.checkDisplayIntegrity = flags & FlagDisplay;
    if (flags & FlagLists) {
        // The configured spelling differs in case from the process name "anydesk" set by
        // applyFindings. The expected text "Restricted application running: AnyDesk" shows that a
        // match ignores case and reports the configured entry.
        config.restrictedProcesses = QStringList{QStringLiteral("obs64.exe"), QStringLiteral("AnyDesk")};
        config.restrictedWindowKeywords = QStringList{QStringLiteral("screen recorder")};
    }
    return config;
}

// Turns the finding bits into the facts that the probes return. Call it on a fresh
// FactProbeSource: firmware, cpuid, adapters and monitors are written only when their bit is set,
// so a second call with fewer bits would leave the earlier facts in place.
void applyFindings(FactProbeSource &probes, unsigned findings)
{
    probes.facts.remoteSession = findings & Remote;
    if (findings & VirtualFirmware) {
        probes.facts.firmware.systemManufacturer = "innotek GmbH";
        probes.facts.firmware.systemProductName = "VirtualBox";
    }
    // TwoScreens wins if both screen bits are set. With neither, the count is 1, the value the
    // single monitor check accepts.
    probes.screens = (findings & TwoScreens) ? 2 : (findings & NoScreen) ? 0 : 1;
    probes.facts.debuggerAttached = findings & Debugger;
    platform::ProcessFacts helper;
    helper.pid = 4000;
    // One process is listed even in the clear case, so a pass there means "bash" was compared and
    // did not match, not that the list was empty.
    helper.names = {(findings & RestrictedProcess) ? "anydesk" : "bash"};
    probes.processList = {helper};
    platform::WindowFacts window;
    // The keyword "screen recorder" sits inside a longer title and in other letter case, so the
    // row passes only if the match is a substring search that ignores case.
    window.title = (findings & RestrictedWindow) ? "Acme Screen Recorder - recording" : "Terminal";
    probes.windowList = {window};
    if (findings & Hypervisor) {
        probes.facts.cpuid.hypervisorBit = true;
        // Copies exactly the 12 characters and not the literal's terminating null, as a CPUID
        // vendor signature is 12 bytes with no terminator.
        std::memcpy(probes.facts.cpuid.signature.data(), "Microsoft Hv", 12);
    }
    if (findings & VirtualAdapter) {
        platform::AdapterFacts adapter;
        // The description names an ordinary Intel card, so the "vmware" in the expected text has
        // to come from the address bytes below.
        adapter.description = "Intel(R) PRO/1000";
        adapter.address = {0x00, 0x50, 0x56, 0x01, 0x02, 0x03};
        adapter.addressLength = 6;
        probes.facts.adapters = {adapter};
    }
    // A monitor entry with nothing filled in. The display watch test expects "missing-edid" from
    // it.
    if (findings & MissingEdid)
        probes.facts.monitors = {platform::MonitorFacts{}};
}

} // namespace

// Needed before addColumn and QFETCH can carry the id in a test table. The macro must stand at
// global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(RequirementCheckId)

class RequirementsTest : public QObject
{
    Q_OBJECT
private slots:
    void startup_data();
    void startup();
    void startupCallsOnlyWhatItNeeds();
    void scan_data();
    void scan();
    void scanSkipsRemoteProbeWhenMonitorsFail();
    void emptyListsCostNothing();
    void displayWatchLogsOncePerChange();
    void everyCheckRunsInBothOrders();
    void tableEntryGivesBothTexts_data();
    void tableEntryGivesBothTexts();
    void everyCheckJudgedOnItsOwn_data();
    void everyCheckJudgedOnItsOwn();
};

// Rows mostly pair a finding with one that is checked later, so the expected text proves the order
// as well as the check. An empty message means that the start is allowed.
void RequirementsTest::startup_data()
{
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<unsigned>("findings");
    QTest::addColumn<QString>("message");
    QTest::newRow("all clear") << unsigned(AllFlags) << 0u << "";
    // A lone enumerator has the type Finding, and QtTest compares each value's type with its
    // column's, so it needs the cast to unsigned. The same goes for AllFlags.
    QTest::newRow("remote") << unsigned(AllFlags) << unsigned(Remote)
                            << "Remote desktop sessions are not allowed.";
    QTest::newRow("remote and vm: remote first") << unsigned(AllFlags) << unsigned(Remote | VirtualFirmware)
                                                 << "Remote desktop sessions are not allowed.";
    QTest::newRow("vm") << unsigned(AllFlags) << unsigned(VirtualFirmware | TwoScreens)
                        << "Virtual environment indicator detected: virtualbox";
    QTest::newRow("two monitors") << unsigned(AllFlags) << unsigned(TwoScreens | Debugger)
                                  << "Exactly one active monitor is required.";
    QTest::newRow("no monitor") << unsigned(AllFlags) << unsigned(NoScreen)
                                << "Exactly one active monitor is required.";
    // Remote and TwoScreens are on as well but their flags are off, so only the debugger may be
    // reported.
    QTest::newRow("debugger, even with every flag off")
        << 0u << unsigned(Debugger | Remote | TwoScreens) << "A debugger is attached to the program.";
    QTest::newRow("debugger before restricted")
        << unsigned(AllFlags) << unsigned(Debugger | RestrictedProcess)
        << "A debugger is attached to the program.";
    QTest::newRow("restricted process, as configured")
        << unsigned(AllFlags) << unsigned(RestrictedProcess | RestrictedWindow | Hypervisor)
        << "Restricted application running: AnyDesk";
    QTest::newRow("restricted window") << unsigned(AllFlags) << unsigned(RestrictedWindow | Hypervisor)
                                       << "Restricted window open: screen recorder";
    QTest::newRow("hypervisor") << unsigned(AllFlags) << unsigned(Hypervisor | VirtualAdapter)
                                << "Hypervisor indicator detected: hypervisor:Microsoft Hv";
    // Clearing one flag leaves the others on: 0x7f without FlagHypervisor (8) is 0x77.
    QTest::newRow("hypervisor accepted with its flag off (default)")
        << unsigned(AllFlags & ~FlagHypervisor) << unsigned(Hypervisor) << "";
    QTest::newRow("adapter") << unsigned(AllFlags) << unsigned(VirtualAdapter)
                             << "Virtual network adapter detected: mac-address:vmware";
    QTest::newRow("display data not evaluated at start") << unsigned(AllFlags) << unsigned(MissingEdid) << "";
    // Debugger is left out of these findings because it would be reported even with no flag set.
    QTest::newRow("every flag off") << 0u
                                    << unsigned(Remote | VirtualFirmware | TwoScreens | RestrictedProcess |
                                                RestrictedWindow | Hypervisor | VirtualAdapter | MissingEdid)
                                    << "";
    // A check that is switched off must be passed over without ending the run: the remote session
    // is ignored, and the virtual machine check after it still reports.
    QTest::newRow("remote flag off") << unsigned(AllFlags & ~FlagRemote) << unsigned(Remote | VirtualFirmware)
                                     << "Virtual environment indicator detected: virtualbox";
    QTest::newRow("vm flag off") << unsigned(AllFlags & ~FlagVm) << unsigned(VirtualFirmware) << "";
    QTest::newRow("monitor flag off") << unsigned(AllFlags & ~FlagMonitor) << unsigned(TwoScreens) << "";
    QTest::newRow("mac flag off") << unsigned(AllFlags & ~FlagMac) << unsigned(VirtualAdapter) << "";
    QTest::newRow("lists empty") << unsigned(AllFlags & ~FlagLists)
                                 << unsigned(RestrictedProcess | RestrictedWindow) << "";
}

void RequirementsTest::startup()
{
    QFETCH(unsigned, flags);
    QFETCH(unsigned, findings);
    QFETCH(QString, message);
    FactProbeSource probes;
    applyFindings(probes, findings);
    QCOMPARE(startupFailure(configWith(flags), probes), message);
}

void RequirementsTest::startupCallsOnlyWhatItNeeds()
{
    FactProbeSource probes;
    applyFindings(probes, 0);
    QVERIFY(startupFailure(configWith(AllFlags), probes).isEmpty());
    // Monitor data are only watched by the scan.
    QCOMPARE(probes.calls, (QStringList{"remote", "firmware", "screens", "debugger", "processes", "windows",
                                        "cpuid", "adapters"}));

    FactProbeSource stopped;
    applyFindings(stopped, VirtualFirmware);
    startupFailure(configWith(AllFlags), stopped);
    QCOMPARE(stopped.calls, (QStringList{"remote", "firmware"}));
}

// The same findings as at startup, with two differences to keep: the scan looks at the monitors
// before the remote session, and the remote, monitor and debugger checks have a shorter text of
// their own.
void RequirementsTest::scan_data()
{
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<unsigned>("findings");
    QTest::addColumn<QString>("reason");
    QTest::newRow("all clear") << unsigned(AllFlags) << 0u << "";
    QTest::newRow("monitors before remote")
        << unsigned(AllFlags) << unsigned(TwoScreens | Remote) << "Display configuration changed";
    QTest::newRow("remote") << unsigned(AllFlags) << unsigned(Remote | VirtualFirmware)
                            << "Remote session detected";
    QTest::newRow("vm") << unsigned(AllFlags) << unsigned(VirtualFirmware | Debugger)
                        << "Virtual environment indicator detected: virtualbox";
    QTest::newRow("debugger") << unsigned(AllFlags) << unsigned(Debugger | RestrictedProcess)
                              << "Debugger detected";
    QTest::newRow("debugger with flags off") << 0u << unsigned(Debugger) << "Debugger detected";
    QTest::newRow("restricted process") << unsigned(AllFlags) << unsigned(RestrictedProcess | Hypervisor)
                                        << "Restricted application running: AnyDesk";
    QTest::newRow("restricted window") << unsigned(AllFlags) << unsigned(RestrictedWindow | Hypervisor)
                                       << "Restricted window open: screen recorder";
    QTest::newRow("hypervisor") << unsigned(AllFlags) << unsigned(Hypervisor | VirtualAdapter)
                                << "Hypervisor indicator detected: hypervisor:Microsoft Hv";
    QTest::newRow("adapter") << unsigned(AllFlags) << unsigned(VirtualAdapter | MissingEdid)
                             << "Virtual network adapter detected: mac-address:vmware";
    // The scan does read the monitor data, but a defect there is only reported through the display
    // fields of the result, so the lock reason stays empty.
    QTest::newRow("display defect does not lock") << unsigned(AllFlags) << unsigned(MissingEdid) << "";
    QTest::newRow("monitor flag off")
        << unsigned(AllFlags & ~FlagMonitor) << unsigned(TwoScreens | Remote) << "Remote session detected";
    QTest::newRow("every flag off") << 0u
                                    << unsigned(Remote | VirtualFirmware | TwoScreens | Hypervisor |
                                                VirtualAdapter)
                                    << "";
}

void RequirementsTest::scan()
{
    QFETCH(unsigned, flags);
    QFETCH(unsigned, findings);
    QFETCH(QString, reason);
    FactProbeSource probes;
    applyFindings(probes, findings);
    // The last argument is the display indicator known from the previous scan. An empty one stands
    // for no defect seen so far.
    const ScanResult result = scanEnvironment(configWith(flags), probes, QString());
    QCOMPARE(result.lockReason, reason);
    // A locking scan stops before the monitor data.
    if (!reason.isEmpty()) {
        QVERIFY(!probes.calls.contains(QStringLiteral("monitors")));
        QVERIFY(!result.displayChanged);
        QVERIFY(!result.suspiciousDisplay);
    }
}

// Both findings are on, yet only "screens" may be read: once the monitor count fails, no later
// probe is worth its cost.
void RequirementsTest::scanSkipsRemoteProbeWhenMonitorsFail()
{
    FactProbeSource probes;
    applyFindings(probes, TwoScreens | Remote);
    scanEnvironment(configWith(AllFlags), probes, QString());
    QCOMPARE(probes.calls, QStringList{QStringLiteral("screens")});

    FactProbeSource clear;
    applyFindings(clear, 0);
    scanEnvironment(configWith(AllFlags), clear, QString());
    // A clear scan reads the startup facts with "screens" moved to the front, then "monitors"
    // last, so the display data are reached only when nothing locks.
    QCOMPARE(clear.calls, (QStringList{"screens", "remote", "firmware", "debugger", "processes", "windows",
                                       "cpuid", "adapters", "monitors"}));
}

void RequirementsTest::emptyListsCostNothing()
{
    FactProbeSource probes;
    applyFindings(probes, RestrictedProcess | RestrictedWindow);
    const AppConfig config = configWith(AllFlags & ~FlagLists);
    QVERIFY(startupFailure(config, probes).isEmpty());
    QVERIFY(scanEnvironment(config, probes, QString()).lockReason.isEmpty());
    QVERIFY(!probes.calls.contains(QStringLiteral("processes")));
    QVERIFY(!probes.calls.contains(QStringLiteral("windows")));

    // Only the window list configured: the processes are still not read.
    AppConfig windowsOnly = config;
    windowsOnly.restrictedWindowKeywords = QStringList{QStringLiteral("recorder")};
    probes.calls.clear();
    QCOMPARE(startupFailure(windowsOnly, probes), QStringLiteral("Restricted window open: recorder"));
    QVERIFY(!probes.calls.contains(QStringLiteral("processes")));
}

// The scan is handed the last indicator and returns the new one, so remembering it is the caller's
// part. The test plays that caller and passes the stored value back on each tick.
void RequirementsTest::displayWatchLogsOncePerChange()
{
    FactProbeSource probes;
    applyFindings(probes, 0);
    const AppConfig config = configWith(AllFlags);
    QString last;
    QStringList logged;
    // A change and a defect are handled apart: displayChanged updates the stored indicator,
    // suspiciousDisplay adds a log entry. Storing without the first test, or logging on the defect
    // alone, would hide whether a scan reports a change just once.
    auto tick = [&] {
        const ScanResult result = scanEnvironment(config, probes, last);
        QVERIFY(result.lockReason.isEmpty());
        if (result.displayChanged)
            last = result.displayIndicator;
        if (result.suspiciousDisplay)
            logged.append(result.displayIndicator);
    };
    platform::MonitorFacts good;
    good.readable = true;
    // Starts with the fixed eight byte EDID header, 00, six times FF, 00. The two bytes after it
    // are not part of the header.
    good.edid = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0xAC};
    platform::MonitorFacts badHeader = good;
    // Index 7 is the last header byte, so a comparison that stopped one byte early would miss this
    // defect.
    badHeader.edid[7] = 0x42;

    probes.facts.monitors = {good};
    tick();
    probes.facts.monitors = {platform::MonitorFacts{}};
    tick();
    tick();
    tick();
    // Three ticks saw the same defect and one entry was made: after the first, the stored
    // indicator equals the new one and the scan reports no change.
    QCOMPARE(logged, QStringList{QStringLiteral("missing-edid")});
    probes.facts.monitors = {badHeader};
    tick();
    tick();
    // Back to good is stored silently; the defect's return is recorded again.
    probes.facts.monitors = {good};
    // An empty `last` after this tick proves that the recovery counted as a change. Without it the
    // next missing EDID would still be compared with "invalid-header".
    tick();
    QCOMPARE(last, QString());
    probes.facts.monitors = {platform::MonitorFacts{}};
    tick();
    QCOMPARE(logged, (QStringList{"missing-edid", "invalid-header", "missing-edid"}));

    // With the watch off nothing is read or recorded.
    AppConfig off = config;
    // The facts still hold a defect and the indicator passed in is empty, so a scan that read the
    // monitors would report a change here.
    off.checkDisplayIntegrity = false;
    probes.calls.clear();
    const ScanResult result = scanEnvironment(off, probes, QString());
    QVERIFY(!result.displayChanged);
    QVERIFY(!probes.calls.contains(QStringLiteral("monitors")));
}

// Guards the table and the two orders against drifting apart when a check is added.
void RequirementsTest::everyCheckRunsInBothOrders()
{
    const std::vector<RequirementCheck> &checks = requirementChecks();
    // Equal sizes here and one occurrence of each id below make each order a permutation of the
    // table: nothing left out, doubled or extra.
    QCOMPARE(checkOrder(CheckPhase::Startup).size(), checks.size());
    QCOMPARE(checkOrder(CheckPhase::Scan).size(), checks.size());
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const RequirementCheckId id = checks[i].id;
        // An id's numeric value must equal its index in the table, so a new check goes to the same
        // position in the enum and in the table.
        QCOMPARE(std::size_t(id), i);
        // Compares addresses, so the lookup has to return the table's own entry and not an equal
        // copy.
        QCOMPARE(&requirementCheck(id), &checks[i]);
        for (CheckPhase phase : {CheckPhase::Startup, CheckPhase::Scan}) {
            const std::vector<RequirementCheckId> &order = checkOrder(phase);
            QVERIFY2(std::count(order.begin(), order.end(), id) == 1, qPrintable(QString::number(i)));
        }
        // Both callables must be set, since tableEntryGivesBothTexts calls them without testing
        // them first.
        QVERIFY(checks[i].switchedOn && checks[i].finding);
        QVERIFY(std::strlen(checks[i].startupText) > 0);
        QVERIFY(std::strlen(checks[i].scanText) > 0);
    }
}

void RequirementsTest::tableEntryGivesBothTexts_data()
{
    QTest::addColumn<RequirementCheckId>("id");
    QTest::addColumn<unsigned>("findings");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("startupMessage");
    QTest::addColumn<QString>("scanReason");
    using Id = RequirementCheckId;
    // The detail is empty for checks whose text says it all. An empty detail is still a finding;
    // "nothing found" is an optional without a value.
    QTest::newRow("remote session") << Id::RemoteSession << unsigned(Remote) << ""
                                    << "Remote desktop sessions are not allowed."
                                    << "Remote session detected";
    QTest::newRow("virtual machine") << Id::VirtualMachine << unsigned(VirtualFirmware) << "virtualbox"
                                     << "Virtual environment indicator detected: virtualbox"
                                     << "Virtual environment indicator detected: virtualbox";
    QTest::newRow("single monitor") << Id::SingleMonitor << unsigned(TwoScreens) << ""
                                    << "Exactly one active monitor is required."
                                    << "Display configuration changed";
    QTest::newRow("debugger") << Id::Debugger << unsigned(Debugger) << ""
                              << "A debugger is attached to the program."
                              << "Debugger detected";
    QTest::newRow("restricted process") << Id::RestrictedProcess << unsigned(RestrictedProcess) << "AnyDesk"
                                        << "Restricted application running: AnyDesk"
                                        << "Restricted application running: AnyDesk";
    QTest::newRow("restricted window")
        << Id::RestrictedWindow << unsigned(RestrictedWindow) << "screen recorder"
        << "Restricted window open: screen recorder"
        << "Restricted window open: screen recorder";
    QTest::newRow("hypervisor") << Id::Hypervisor << unsigned(Hypervisor) << "hypervisor:Microsoft Hv"
                                << "Hypervisor indicator detected: hypervisor:Microsoft Hv"
                                << "Hypervisor indicator detected: hypervisor:Microsoft Hv";
    QTest::newRow("virtual adapter") << Id::VirtualAdapter << unsigned(VirtualAdapter) << "mac-address:vmware"
                                     << "Virtual network adapter detected: mac-address:vmware"
                                     << "Virtual network adapter detected: mac-address:vmware";
}

// One failing check: its table entry's finding and texts are what both the start and the scan
// report.
void RequirementsTest::tableEntryGivesBothTexts()
{
    QFETCH(RequirementCheckId, id);
    QFETCH(unsigned, findings);
    QFETCH(QString, detail);
    QFETCH(QString, startupMessage);
    QFETCH(QString, scanReason);
    const RequirementCheck &check = requirementCheck(id);
    const AppConfig config = configWith(AllFlags);
    QVERIFY(check.switchedOn(config));

    FactProbeSource probes;
    applyFindings(probes, findings);
    const std::optional<QString> finding = check.finding(config, probes);
    QVERIFY(finding.has_value());
    QCOMPARE(*finding, detail);
    QCOMPARE(checkMessage(check, CheckPhase::Startup, detail), startupMessage);
    QCOMPARE(checkMessage(check, CheckPhase::Scan, detail), scanReason);

    QCOMPARE(startupFailure(config, probes), startupMessage);
    QCOMPARE(scanEnvironment(config, probes, QString()).lockReason, scanReason);

    FactProbeSource clear;
    applyFindings(clear, 0);
    QVERIFY(!check.finding(config, clear).has_value());
}

void RequirementsTest::everyCheckJudgedOnItsOwn_data()
{
    // Rows: the flags switched on, the findings, and what a check outside a session cannot see.
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<unsigned>("findings");
    QTest::addColumn<QString>("displayProblem");
    QTest::addColumn<QString>("environmentProblem");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("screensAsked");

    QTest::newRow("all pass") << unsigned(AllFlags) << 0u << ""
                              << ""
                              << QStringList{"remote session: pass",      "virtual machine firmware: pass",
                                             "single monitor: pass",      "debugger: pass",
                                             "restricted programs: pass", "restricted windows: pass",
                                             "hypervisor: pass",          "virtual network adapter: pass"}
                              << true;
    // Unlike the start, a failure does not stop the others from being judged.
    QTest::newRow("several fail")
        << unsigned(AllFlags) << unsigned(VirtualFirmware | TwoScreens | Debugger | RestrictedProcess) << ""
        << ""
        << QStringList{"remote session: pass",
                       "virtual machine firmware: FAIL: Virtual environment indicator detected: virtualbox",
                       "single monitor: FAIL: Exactly one active monitor is required.",
                       "debugger: FAIL: A debugger is attached to the program.",
                       "restricted programs: FAIL: Restricted application running: AnyDesk",
                       "restricted windows: pass",
                       "hypervisor: pass",
                       "virtual network adapter: pass"}
        << true;
    QTest::newRow("no display: two monitors and a window cannot be judged")
        << unsigned(AllFlags) << unsigned(TwoScreens | RestrictedWindow | Hypervisor) << "no display"
        << ""
        << QStringList{"remote session: pass",
                       "virtual machine firmware: pass",
                       "single monitor: not checked (no display)",
                       "debugger: pass",
                       "restricted programs: pass",
                       "restricted windows: not checked (no display)",
                       "hypervisor: FAIL: Hypervisor indicator detected: hypervisor:Microsoft Hv",
                       "virtual network adapter: pass"}
        << false;
    QTest::newRow("checked over SSH: how the session is reached cannot be judged")
        << unsigned(AllFlags) << unsigned(Remote) << ""
        << "over SSH"
        << QStringList{"remote session: not checked (over SSH)",
                       "virtual machine firmware: pass",
                       "single monitor: pass",
                       "debugger: pass",
                       "restricted programs: pass",
                       "restricted windows: pass",
                       "hypervisor: pass",
                       "virtual network adapter: pass"}
        << true;
    QTest::newRow("switched off: nothing read, the debugger still judged")
        << 0u << unsigned(Remote | VirtualFirmware | TwoScreens | Debugger | VirtualAdapter) << ""
        << "over SSH"
        << QStringList{"remote session: disabled (rejectRemoteSession is false)",
                       "virtual machine firmware: disabled (rejectVirtualMachine is false)",
                       "single monitor: disabled (requireSingleMonitor is false)",
                       "debugger: FAIL: A debugger is attached to the program.",
                       "restricted programs: disabled (restrictedProcesses is empty)",
                       "restricted windows: disabled (restrictedWindowKeywords is empty)",
                       "hypervisor: disabled (checkHypervisor is false)",
                       "virtual network adapter: disabled (checkMacAddress is false)"}
        << false;
}

// The operator's readiness check: the startup table, every entry judged, in the startup order.
void RequirementsTest::everyCheckJudgedOnItsOwn()
{
    QFETCH(unsigned, flags);
    QFETCH(unsigned, findings);
    QFETCH(QString, displayProblem);
    QFETCH(QString, environmentProblem);
    QFETCH(QStringList, lines);
    QFETCH(bool, screensAsked);
    FactProbeSource probes;
    applyFindings(probes, findings);
    const std::vector<CheckVerdict> verdicts =
        judgeEveryCheck(configWith(flags), probes, CheckLimits{displayProblem, environmentProblem});
    QStringList actual;
    for (const CheckVerdict &verdict : verdicts)
        actual.append(formatVerdict(verdict));
    QCOMPARE(actual, lines);
    QCOMPARE(probes.calls.contains(QStringLiteral("screens")), screensAsked);
    QCOMPARE(probes.calls.contains(QStringLiteral("windows")), screensAsked);
    QCOMPARE(probes.calls.contains(QStringLiteral("remote")),
             (flags & FlagRemote) && environmentProblem.isEmpty());
    if (flags == 0)
        QCOMPARE(probes.calls, QStringList{QStringLiteral("debugger")});
}

// Starts a QCoreApplication only. The facts are recorded, so the tests need neither a display nor
// widgets.
QTEST_GUILESS_MAIN(RequirementsTest)
#include "tst_requirements.moc"
