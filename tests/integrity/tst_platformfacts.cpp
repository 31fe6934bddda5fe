// The Linux readers against this machine: what they report must be what the system says.
#include "integrity/platform/FactParsing.h"
#include "integrity/platform/PlatformProbes.h"
#include "integrity/ProbeClassification.h"
#include "integrity/SystemProbeSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An unreadable file gives the same empty result as an empty one. The sysfs comparisons rely on
// this: where the kernel offers no value, the reader is expected to report an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The result points into the vector passed in, so that vector must outlive it and stay unchanged.
// Passing a temporary would leave a dangling pointer. The pid is a qint64 because callers hold it
// as pid_t or as QProcess's number.
const platform::ProcessFacts *findProcess(const std::vector<platform::ProcessFacts> &processes, qint64 pid)
{
    for (const platform::ProcessFacts &process : processes) {
        if (qint64(process.pid) == pid)
            return &process;
    }
    return nullptr;
}

} // namespace

// Each test gets the same fact twice, once from the platform reader and once directly from /proc,
// /sys, the environment or a process it started, and compares the two. No expected machine is
// written down, so the tests hold on physical and virtual hardware alike. Tests that start
// processes use their own pids or unique names, so other programs on the machine do not disturb
// them.
class PlatformFactsTest : public QObject
{
    Q_OBJECT
private slots:
    void cpuidAgreesWithKernel();
    void adaptersAreTheKernelsInterfaces();
    void firmwareAndMonitorsAsSysfsHasThem();
    void remoteSessionFromEnvironment();
    void debuggerFromTracerPid();
    void ownProcessAndChildrenAreOwn();
    void detachedProgramIsFoundByName();
    void namesAreTheKernelsNames_data();
    void namesAreTheKernelsNames();
    void restrictedMatchTakesTheFirstListedEntry();
    void windowsWithoutDisplayAreNone();
};

// The kernel lists the CPUID hypervisor bit among the processor flags, which gives an independent
// answer to compare with.
void PlatformFactsTest::cpuidAgreesWithKernel()
{
    const QByteArray cpuinfo = readFile(QStringLiteral("/proc/cpuinfo"));
    QVERIFY(!cpuinfo.isEmpty());
    // Cuts out the first flags line, from its leading line break up to the next one. The break in
    // the search text ties the key to the start of a line, so a line such as "vmx flags" is not
    // taken for it.
    const QByteArray flags =
        cpuinfo.mid(cpuinfo.indexOf("\nflags"),
                    cpuinfo.indexOf('\n', cpuinfo.indexOf("\nflags") + 1) - cpuinfo.indexOf("\nflags"));
    // Splitting on spaces compares whole flags, so a longer flag that merely contains the word
    // would not count.
    const bool kernelSeesHypervisor = flags.split(' ').contains("hypervisor");
    const platform::CpuidFacts facts = platform::readCpuid();
    QCOMPARE(facts.hypervisorBit, kernelSeesHypervisor);
    // With the bit set, the indicator is either the signature form or the plain fallback, and both
    // begin with "hypervisor". With the bit clear it must be empty.
    const QString indicator = SystemProbeSource().hypervisorIndicator();
    QCOMPARE(indicator.isEmpty(), !kernelSeesHypervisor);
    if (kernelSeesHypervisor)
        QVERIFY(indicator.startsWith(QLatin1String("hypervisor")));
}

void PlatformFactsTest::adaptersAreTheKernelsInterfaces()
{
    // The entries are links to device directories. QDir::Dirs follows them and leaves out plain
    // files, which are not interfaces.
    const QStringList interfaces =
        QDir(QStringLiteral("/sys/class/net")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const std::vector<platform::AdapterFacts> adapters = platform::readAdapters();
    QCOMPARE(qsizetype(adapters.size()), interfaces.size());
    for (const platform::AdapterFacts &adapter : adapters) {
        const QString name = QString::fromStdString(adapter.name);
        QVERIFY2(interfaces.contains(name), qPrintable(name));
        const QByteArray text = readFile(QStringLiteral("/sys/class/net/%1/address").arg(name)).trimmed();
        // Rebuilds the kernel's notation from the bytes. Each byte is padded to two digits, so 8,
        // 0, 39 becomes "08:00:27" and not "8:0:27".
        QByteArray formatted;
        for (unsigned char byte : adapter.address)
            formatted +=
                (formatted.isEmpty() ? "" : ":") + QByteArray::number(byte, 16).rightJustified(2, '0');
        QCOMPARE(formatted, text.toLower());
        QCOMPARE(adapter.addressLength, unsigned(adapter.address.size()));
    }
}

void PlatformFactsTest::firmwareAndMonitorsAsSysfsHasThem()
{
    const platform::FirmwareFacts firmware = platform::readFirmware();
    QCOMPARE(QByteArray::fromStdString(firmware.systemManufacturer),
             readFile(QStringLiteral("/sys/class/dmi/id/sys_vendor")).trimmed());
    QCOMPARE(QByteArray::fromStdString(firmware.biosVendor),
             readFile(QStringLiteral("/sys/class/dmi/id/bios_vendor")).trimmed());

    // Entries without a status file read as empty and are not counted. The text is compared as a
    // whole, because "disconnected" contains "connected".
    int connected = 0;
    const QStringList outputs =
        QDir(QStringLiteral("/sys/class/drm")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &output : outputs) {
        if (readFile(QStringLiteral("/sys/class/drm/%1/status").arg(output)).trimmed() == "connected")
            ++connected;
    }
    QCOMPARE(int(platform::readMonitors().size()), connected);
}

// Sets one sign of a remote session at a time and removes it before the next, so each positive
// answer has a single cause.
void PlatformFactsTest::remoteSessionFromEnvironment()
{
    SystemProbeSource probes;
    // Kept so that the end of the test can restore the variable, or unset it, for the tests that
    // run after this one in the same process.
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":0");
    QVERIFY(!probes.isRemoteSession());
    qputenv("SSH_CONNECTION", "192.0.2.1 50000 192.0.2.2 22");
    QVERIFY(probes.isRemoteSession());
    qunsetenv("SSH_CONNECTION");
    qputenv("XRDP_SESSION", "1");
    QVERIFY(probes.isRemoteSession());
    qunsetenv("XRDP_SESSION");
    // A host name in front of the colon marks a forwarded display; ":0" above has none and counts
    // as local.
    qputenv("DISPLAY", "localhost:10.0");
    QVERIFY(probes.isRemoteSession());
    if (display.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", display);
}

// This process must not be traced itself. The positive case is checked on a child, whose status
// text goes through the parser.
void PlatformFactsTest::debuggerFromTracerPid()
{
    QVERIFY(!SystemProbeSource().isDebuggerAttached());

    // A child that asks to be traced by this process: the kernel then names us as its tracer.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // PTRACE_TRACEME makes the parent the tracer, and the stop holds the child still while its
        // status is read. Without the stop it could be gone before the read.
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        // _exit leaves without running the exit handlers and buffered output that the child
        // inherited through fork.
        _exit(0);
    }
    int status = 0;
    // A traced child's stop is reported even without WUNTRACED, so this returns as soon as the
    // child has stopped itself.
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSTOPPED(status));
    const QByteArray childStatus = readFile(QStringLiteral("/proc/%1/status").arg(child));
    const unsigned long tracer = platform::tracerPidFromStatus(childStatus.toStdString());
    // The child is killed and reaped before the comparison, so a mismatch does not leave it
    // behind.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    QCOMPARE(qint64(tracer), qint64(getpid()));
}

// Own means this process and its descendants; the first process of the system stands above it and
// must not be marked.
void PlatformFactsTest::ownProcessAndChildrenAreOwn()
{
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(child.waitForStarted());
    // The pointers below point into this one snapshot, which therefore has to stay alive to the
    // end of the test.
    const std::vector<platform::ProcessFacts> processes = platform::readProcesses();
    const platform::ProcessFacts *self = findProcess(processes, getpid());
    QVERIFY(self);
    QVERIFY(self->own);
    const platform::ProcessFacts *sleeper = findProcess(processes, child.processId());
    QVERIFY(sleeper);
    QVERIFY(sleeper->own);
    QCOMPARE(qint64(sleeper->parentPid), qint64(getpid()));
    QVERIFY(std::find(sleeper->names.begin(), sleeper->names.end(), "sleep") != sleeper->names.end());
    // Our own descendant never counts, whatever it is called.
    QVERIFY(restrictedProcessMatch({QStringLiteral("sleep")}, {*self, *sleeper}).isEmpty());
    const platform::ProcessFacts *init = findProcess(processes, 1);
    QVERIFY(init);
    QVERIFY(!init->own);
    child.kill();
    child.waitForFinished();
}

void PlatformFactsTest::detachedProgramIsFoundByName()
{
    // A copy of sleep under a name nothing else uses, started outside our own process tree.
    const QString name = QStringLiteral("quizhelper%1").arg(getpid());
    const QString path = QDir::temp().filePath(name);
    // QFile::copy does not overwrite, so a file left under the same name would make the copy fail.
    QFile::remove(path);
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), path));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
    // Upper case and an added .exe differ from the real name on purpose. The match must ignore
    // both and still return the entry exactly as it is listed.
    const QStringList entries{QStringLiteral("notepad.exe"), name.toUpper() + QStringLiteral(".exe")};
    // Checked before the start, so the later match can only come from the program started here.
    QVERIFY(restrictedProcessMatch(entries, platform::readProcesses()).isEmpty());

    qint64 pid = 0;
    // A detached program does not stay a child of this process, so it is not marked as own and can
    // match.
    QVERIFY(QProcess::startDetached(path, {QStringLiteral("30")}, QString(), &pid));
    QString found;
    QVERIFY(QTest::qWaitFor([&] {
        found = restrictedProcessMatch(entries, platform::readProcesses());
        return !found.isEmpty();
    }));
    QCOMPARE(found, entries.at(1));
    const auto processes = platform::readProcesses();
    const platform::ProcessFacts *facts = findProcess(processes, pid);
    QVERIFY(facts);
    QVERIFY(!facts->own);
    // It is not our child, so waitpid cannot be used; the test polls until the name has left the
    // process list.
    kill(pid_t(pid), SIGKILL);
    QVERIFY(QTest::qWaitFor(
        [&] { return restrictedProcessMatch(entries, platform::readProcesses()).isEmpty(); }));
    QFile::remove(path);
}

void PlatformFactsTest::namesAreTheKernelsNames_data()
{
    QTest::addColumn<QByteArray>("name");
    // The kernel keeps 15 bytes of a name; brackets, spaces and line breaks are kept as they are.
    QTest::newRow("plain") << QByteArray("plainname");
    // In /proc/<pid>/stat this name looks like the fields after it, so a parser that stops at the
    // first closing bracket would read the wrong state and parent.
    QTest::newRow("closing bracket and space") << QByteArray("a) S 1 (b");
    QTest::newRow("brackets only") << QByteArray("((()))");
    QTest::newRow("line break inside") << QByteArray("two\nlines");
    // Its own line break is followed by the one /proc adds, so both sides strip all breaks at the
    // end before comparing.
    QTest::newRow("line break at the end") << QByteArray("endsinbreak\n");
    QTest::newRow("longer than the kernel keeps") << QByteArray("averyveryverylongname");
}

// Every process read has the name /proc/<pid>/comm gives and its executable's base name; a child
// given an awkward name is found under it.
void PlatformFactsTest::namesAreTheKernelsNames()
{
    QFETCH(QByteArray, name);
    // The child writes one byte once its name is set. The parent blocks on the read, so the
    // process list is not taken while the child still has its inherited name.
    int ready[2];
    QVERIFY(pipe(ready) == 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Sets the name that comm and stat show; the kernel cuts it after 15 bytes.
        prctl(PR_SET_NAME, name.constData());
        const char byte = 1;
        (void)!write(ready[1], &byte, 1);
        // pause returns after a handled signal, so the loop keeps the child alive until the guard
        // kills it.
        for (;;)
            pause();
    }
    // Ended however the test ends: a child left behind would hold the test's output open.
    const auto reap = qScopeGuard([child] {
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
    });
    char byte = 0;
    QCOMPARE(read(ready[0], &byte, 1), ssize_t(1));
    close(ready[0]);
    close(ready[1]);
    // The names /proc gives one by one: the comm file and the executable link's base name.
    const auto kernelsNames = [](unsigned long pid) {
        QByteArray comm = readFile(QStringLiteral("/proc/%1/comm").arg(pid));
        while (comm.endsWith('\n') || comm.endsWith('\r'))
            comm.chop(1);
        std::vector<std::string> names;
        if (!comm.isEmpty())
            names.push_back(comm.toStdString());
        // The link cannot be read for every process, and the kernel adds " (deleted)" once the
        // file is gone. In both cases only the comm name remains to compare.
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (!exe.isEmpty() && !exe.endsWith(QLatin1String(" (deleted)")))
            names.push_back(QFileInfo(exe).fileName().toStdString());
        return names;
    };
    // One snapshot is compared with values read live afterwards, so processes may end or change in
    // between. The loop skips those that are gone and reads a differing one again.
    const std::vector<platform::ProcessFacts> processes = platform::readProcesses();
    int compared = 0;
    for (const platform::ProcessFacts &process : processes) {
        // A kernel worker renames itself after the work it runs at the moment.
        if (process.pid == 2 || process.parentPid == 2)
            continue;
        std::vector<std::string> names = kernelsNames(process.pid);
        if (names.empty())
            continue; // gone since
        std::vector<std::string> probed = process.names;
        if (probed.size() == 2 && names.size() == 1)
            probed.pop_back(); // a link another account's process closes to us: its first argument
        if (probed != names) {
            // Another program on the machine may have started a new executable in between: read both again.
            const std::vector<platform::ProcessFacts> again = platform::readProcesses();
            const platform::ProcessFacts *now = findProcess(again, qint64(process.pid));
            names = kernelsNames(process.pid);
            if (now == nullptr || names.empty())
                continue;
            probed = now->names;
            if (probed.size() == 2 && names.size() == 1)
                probed.pop_back();
        }
        // First name, count and last name together cover a list of one or two names.
        QCOMPARE(QString::fromStdString(probed.front()), QString::fromStdString(names.front()));
        QCOMPARE(probed.size(), names.size());
        QCOMPARE(QString::fromStdString(probed.back()), QString::fromStdString(names.back()));
        ++compared;
    }
    // Guards against a run in which every process was skipped and nothing was compared.
    QVERIFY(compared > 1);
    const platform::ProcessFacts *facts = findProcess(processes, child);
    QVERIFY(facts);
    // For the longest name this gives "averyveryverylo". The cut comes first and the line breaks
    // go afterwards, in the same order as with the kernel's value.
    QByteArray expected = name.left(15);
    while (expected.endsWith('\n'))
        expected.chop(1);
    QCOMPARE(QByteArray::fromStdString(facts->names.front()), expected);
}

// With several entries running, the answer is the one listed first, as the lock message names it.
void PlatformFactsTest::restrictedMatchTakesTheFirstListedEntry()
{
    std::vector<platform::ProcessFacts> processes(3);
    processes[0].pid = 10;
    processes[0].names = {"obs", "obs"};
    processes[1].pid = 11;
    processes[1].names = {"AnyDesk", "anydesk"};
    processes[2].pid = 12;
    processes[2].names = {"orca", "python3"};
    // x11vnc is not running. AnyDesk.exe stands before obs in the list and wins, although the obs
    // process comes first in the snapshot.
    QCOMPARE(restrictedProcessMatch(
                 {QStringLiteral("x11vnc"), QStringLiteral("AnyDesk.exe"), QStringLiteral("obs")}, processes),
             QStringLiteral("AnyDesk.exe"));
    // Spaces around an entry and its case are ignored for the comparison, but the entry is
    // returned with both.
    QCOMPARE(restrictedProcessMatch({QStringLiteral(" OBS "), QStringLiteral("anydesk")}, processes),
             QStringLiteral(" OBS "));
    // The screen reader's interpreter does not count, even when listed.
    QVERIFY(restrictedProcessMatch({QStringLiteral("python3"), QStringLiteral("")}, processes).isEmpty());
    // Once the process is marked as own, its entry finds nothing and the next one is used;
    // "obs.exe" matches the process named "obs".
    processes[1].own = true;
    QCOMPARE(restrictedProcessMatch({QStringLiteral("anydesk"), QStringLiteral("obs.exe")}, processes),
             QStringLiteral("obs.exe"));
}

// Without a display the reader must return an empty list instead of failing.
void PlatformFactsTest::windowsWithoutDisplayAreNone()
{
    QVERIFY(platform::readWindows(nullptr).empty());
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(PlatformFactsTest)
#include "tst_platformfacts.moc"
