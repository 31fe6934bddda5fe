// Probe rules from facts, and the text rules the platform readers share.
#include "integrity/platform/FactParsing.h"
#include "integrity/ProbeClassification.h"

#include <QtTest>

#include <cstring>

using platform::AdapterFacts;
using platform::MonitorFacts;
using platform::ProcessFacts;
using platform::WindowFacts;

// QTest columns store their values in QVariant, which needs these vector types declared. The macro
// specialises a Qt template, so it stands at global scope, ahead of the first addColumn or QFETCH
// that uses the type.
Q_DECLARE_METATYPE(std::vector<AdapterFacts>)
Q_DECLARE_METATYPE(std::vector<MonitorFacts>)
Q_DECLARE_METATYPE(std::vector<ProcessFacts>)
Q_DECLARE_METATYPE(std::vector<WindowFacts>)

namespace {

// The defaults describe an ordinary card with no interface name, so a row spells out only what it
// tests. Rows for Linux interfaces pass an empty description and a name instead.
AdapterFacts adapter(std::vector<unsigned char> address, const char *description = "Intel(R) Ethernet",
                     const char *name = "")
{
    AdapterFacts facts;
    facts.name = name;
    facts.description = description;
    // Must be read before the move on the next line, which leaves the vector without its bytes.
    facts.addressLength = static_cast<unsigned>(address.size());
    facts.address = std::move(address);
    return facts;
}

// A valid header is 00, six times FF and 00 again. The bytes after it only provide the length.
const std::vector<unsigned char> goodEdid = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                                             0x10, 0xAC, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00};
// Differs from the valid header in the eighth byte, 01 instead of 00, and is long enough not to
// count as missing.
const std::vector<unsigned char> badHeaderEdid = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0x01, 0x10, 0xAC, 0x12, 0x34};

MonitorFacts monitor(const std::vector<unsigned char> &edid)
{
    MonitorFacts facts;
    facts.readable = true;
    facts.edid = edid;
    return facts;
}

// A default MonitorFacts is one whose EDID could not be read.
MonitorFacts unreadableMonitor()
{
    return MonitorFacts{};
}

// The parent pid is left at its default because name matching looks only at names and the own
// flag; ownProcesses() fills it in itself.
ProcessFacts process(unsigned long pid, std::vector<std::string> names, bool own = false)
{
    ProcessFacts facts;
    facts.pid = pid;
    facts.names = std::move(names);
    facts.own = own;
    return facts;
}

WindowFacts window(const char *title, bool own = false)
{
    WindowFacts facts;
    facts.title = title;
    facts.own = own;
    return facts;
}

// Copies at most the 12 bytes that a CPUID signature has. A shorter text leaves the rest as the
// struct initialises it, and nothing is read past the end of the input.
platform::CpuidFacts cpuid(bool bit, const char *signature, size_t length)
{
    platform::CpuidFacts facts;
    facts.hypervisorBit = bit;
    std::memcpy(facts.signature.data(), signature, length < 12 ? length : 12);
    return facts;
}

} // namespace

// Feeds made-up facts to the classification functions and made-up text to the parsers, without
// touching the machine. Each _data method fills a table, and the slot of the same name runs once
// per row, fetching the columns by name and comparing one result. The tables are the statement of
// the rules: a row that breaks after a change names the rule that moved. An empty string as the
// expected result means that nothing was found.
class ProbeClassificationTest : public QObject
{
    Q_OBJECT
private slots:
    void firmware_data();
    void firmware();
    void hypervisor_data();
    void hypervisor();
    void adapters_data();
    void adapters();
    void hostSideListIsBuiltOnce();
    void displays_data();
    void displays();
    void restrictedProcesses_data();
    void restrictedProcesses();
    void restrictedWindows_data();
    void restrictedWindows();

    void hardwareAddress_data();
    void hardwareAddress();
    void tracerPid_data();
    void tracerPid();
    void parentPid_data();
    void parentPid();
    void remoteEnvironment_data();
    void remoteEnvironment();
    void ownProcesses();
};

// The three values are searched as one text for known keywords, ignoring case, and the answer is
// the keyword in lower case.
void ProbeClassificationTest::firmware_data()
{
    QTest::addColumn<QByteArray>("manufacturer");
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<QByteArray>("bios");
    QTest::addColumn<QString>("expected");
    QTest::newRow("hyper-v guest") << QByteArray("Microsoft Corporation") << QByteArray("Virtual Machine")
                                   << QByteArray("Microsoft Corporation") << "virtual machine";
    QTest::newRow("virtualbox before virtual machine")
        << QByteArray("innotek GmbH") << QByteArray("VirtualBox") << QByteArray("innotek GmbH")
        << "virtualbox";
    QTest::newRow("missing values") << QByteArray() << QByteArray() << QByteArray() << "";
    QTest::newRow("physical") << QByteArray("Dell Inc.") << QByteArray("OptiPlex 7090")
                              << QByteArray("Dell Inc.") << "";
    // The values are joined with a single space, so "Acme Virtual" and "Machine Works" form "Acme
    // Virtual Machine Works", which contains "virtual machine".
    QTest::newRow("keyword spans two values") << QByteArray("Acme Virtual") << QByteArray("Machine Works")
                                              << QByteArray("Acme") << "virtual machine";
    // The trailing space and the joining one make two spaces between the words, so the keyword is
    // not found.
    QTest::newRow("spanning needs the single space")
        << QByteArray("Acme Virtual ") << QByteArray("Machine") << QByteArray("") << "";
    // The BIOS vendor alone is enough; the two empty values before it do not get in the way.
    QTest::newRow("vmware in bios only")
        << QByteArray("") << QByteArray("") << QByteArray("VMware, Inc.") << "vmware";
    QTest::newRow("qemu upper case") << QByteArray("QEMU") << QByteArray("Standard PC (Q35 + ICH9, 2009)")
                                     << QByteArray("SeaBIOS") << "qemu";
    // Xen stands first in the joined text, but vmware is tried earlier. The order of the keywords
    // decides, not the position of the match.
    QTest::newRow("order beats position")
        << QByteArray("Xen") << QByteArray("HVM domU") << QByteArray("VMware") << "vmware";
    QTest::newRow("kvm") << QByteArray("Red Hat") << QByteArray("KVM") << QByteArray("SeaBIOS") << "kvm";
    QTest::newRow("xen") << QByteArray("Xen") << QByteArray("HVM domU") << QByteArray("Xen") << "xen";
    QTest::newRow("parallels") << QByteArray("Parallels Software International Inc.")
                               << QByteArray("Parallels Virtual Platform") << QByteArray("Parallels")
                               << "parallels";
}

// Column names and types here must match those declared in firmware_data(); QFETCH looks them up
// when the test runs.
void ProbeClassificationTest::firmware()
{
    QFETCH(QByteArray, manufacturer);
    QFETCH(QByteArray, product);
    QFETCH(QByteArray, bios);
    QFETCH(QString, expected);
    platform::FirmwareFacts facts;
    facts.systemManufacturer = manufacturer.toStdString();
    facts.systemProductName = product.toStdString();
    facts.biosVendor = bios.toStdString();
    QCOMPARE(classifyVirtualMachine(facts), expected);
}

void ProbeClassificationTest::hypervisor_data()
{
    QTest::addColumn<bool>("bit");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QString>("expected");
    // The length is given because a QByteArray built from the bare literal would end at the first
    // NUL. Without the hypervisor bit the signature has no effect, however familiar it looks.
    QTest::newRow("no bit, signature ignored") << false << QByteArray("KVMKVMKVM\0\0\0", 12) << "";
    QTest::newRow("microsoft") << true << QByteArray("Microsoft Hv") << "hypervisor:Microsoft Hv";
    // The text ends at the first NUL, so the three filler bytes do not reach the result.
    QTest::newRow("kvm, NUL terminated")
        << true << QByteArray("KVMKVMKVM\0\0\0", 12) << "hypervisor:KVMKVMKVM";
    // Nothing readable is left, here or in the blank row below, so the result falls back to naming
    // the bit itself.
    QTest::newRow("all NUL") << true << QByteArray(12, '\0') << "hypervisor-cpuid-bit";
    QTest::newRow("blank") << true << QByteArray(12, ' ') << "hypervisor-cpuid-bit";
    // Two spaces and ten letters fill the 12 bytes. Spaces around the text are removed while its
    // case stays as it is.
    QTest::newRow("padded, case kept") << true << QByteArray("  VBoxVBoxVB", 12) << "hypervisor:VBoxVBoxVB";
    // Three letters, a NUL and eight more bytes: what follows the NUL must not leak into the
    // result.
    QTest::newRow("text after NUL ignored") << true << QByteArray("TCG\0GARBAGE!", 12) << "hypervisor:TCG";
}

void ProbeClassificationTest::hypervisor()
{
    QFETCH(bool, bit);
    QFETCH(QByteArray, signature);
    QFETCH(QString, expected);
    QCOMPARE(classifyHypervisor(cpuid(bit, signature.constData(), size_t(signature.size()))), expected);
}

// An adapter counts by the first three bytes of its address, unless its description or interface
// name shows the host side of a virtual network. A physical machine with virtualisation software
// installed must not be taken for a guest.
void ProbeClassificationTest::adapters_data()
{
    QTest::addColumn<std::vector<AdapterFacts>>("adapters");
    QTest::addColumn<QString>("expected");
    // The same address is used with different descriptions below, so those rows differ only in the
    // exemption.
    const std::vector<unsigned char> vmwareAddress = {0x00, 0x50, 0x56, 0xC0, 0x00, 0x08};
    const std::vector<unsigned char> realAddress = {0x3C, 0x52, 0x82, 0x11, 0x22, 0x33};

    QTest::newRow("none") << std::vector<AdapterFacts>{} << "";
    QTest::newRow("host with vmware host-side adapter and real card")
        << std::vector<AdapterFacts>{adapter(vmwareAddress, "VMware Virtual Ethernet Adapter for VMnet8"),
                                     adapter(realAddress)}
        << "";
    // The same address as in the row above; without the host-side description it is reported.
    QTest::newRow("same address, other description")
        << std::vector<AdapterFacts>{adapter(vmwareAddress, "Intel(R) 82574L Gigabit Network Connection")}
        << "mac-address:vmware";
    QTest::newRow("hyper-v prefix") << std::vector<AdapterFacts>{adapter({0x00, 0x15, 0x5D, 0x01, 0x02, 0x03},
                                                                         "Microsoft Hyper-V Network Adapter")}
                                    << "mac-address:hyper-v";
    // Windows numbers further adapters of the same kind, so the exemption must hold with "#2" at
    // the end.
    QTest::newRow("hyper-v host side exempt")
        << std::vector<AdapterFacts>{adapter({0x00, 0x15, 0x5D, 0x01, 0x02, 0x03},
                                             "Hyper-V Virtual Ethernet Adapter #2")}
        << "";
    QTest::newRow("virtualbox host-only exempt, case ignored")
        << std::vector<AdapterFacts>{adapter({0x0A, 0x00, 0x27, 0x00, 0x00, 0x00},
                                             "VIRTUALBOX HOST-ONLY ETHERNET ADAPTER")}
        << "";
    QTest::newRow("virtualbox guest")
        << std::vector<AdapterFacts>{adapter({0x08, 0x00, 0x27, 0x9A, 0x1B, 0x2C})}
        << "mac-address:virtualbox";
    QTest::newRow("xen") << std::vector<AdapterFacts>{adapter({0x00, 0x16, 0x3E, 0x00, 0x00, 0x01})}
                         << "mac-address:xen";
    QTest::newRow("every vmware prefix: 00:05:69")
        << std::vector<AdapterFacts>{adapter({0x00, 0x05, 0x69, 1, 2, 3})} << "mac-address:vmware";
    QTest::newRow("00:0C:29") << std::vector<AdapterFacts>{adapter({0x00, 0x0C, 0x29, 1, 2, 3})}
                              << "mac-address:vmware";
    QTest::newRow("00:1C:14") << std::vector<AdapterFacts>{adapter({0x00, 0x1C, 0x14, 1, 2, 3})}
                              << "mac-address:vmware";
    QTest::newRow("00:03:FF") << std::vector<AdapterFacts>{adapter({0x00, 0x03, 0xFF, 1, 2, 3})}
                              << "mac-address:hyper-v";
    // Two bytes are too short for a prefix and are skipped, and the search goes on. Three bytes
    // are enough, although a full address has six.
    QTest::newRow("short address skipped")
        << std::vector<AdapterFacts>{adapter({0x00, 0x50}), adapter({0x08, 0x00, 0x27})}
        << "mac-address:virtualbox";
    // The adapters are tried in their order, so the Xen address in second place wins over the
    // VMware address in third.
    QTest::newRow("first matching adapter wins")
        << std::vector<AdapterFacts>{adapter(realAddress), adapter({0x00, 0x16, 0x3E, 9, 9, 9}),
                                     adapter(vmwareAddress)}
        << "mac-address:xen";
    // These have no description, so the interface names vboxnet0, vmnet1 and virbr0 have to earn
    // the exemption.
    QTest::newRow("linux host-side bridges exempt")
        << std::vector<AdapterFacts>{adapter({0x0A, 0x00, 0x27, 0, 0, 0}, "", "vboxnet0"),
                                     adapter({0x00, 0x50, 0x56, 0xC0, 0, 1}, "", "vmnet1"),
                                     adapter({0x00, 0x16, 0x3E, 0, 0, 2}, "", "virbr0")}
        << "";
    // The VirtualBox prefix on an ordinary interface name: this is how a guest looks from inside.
    QTest::newRow("linux guest interface")
        << std::vector<AdapterFacts>{adapter({0x08, 0x00, 0x27, 1, 2, 3}, "", "enp0s3")}
        << "mac-address:virtualbox";
    QTest::newRow("loopback") << std::vector<AdapterFacts>{adapter({0, 0, 0, 0, 0, 0}, "", "lo")} << "";
}

void ProbeClassificationTest::adapters()
{
    QFETCH(std::vector<AdapterFacts>, adapters);
    QFETCH(QString, expected);
    QCOMPARE(classifyVirtualAdapter(adapters), expected);
}

// Both calls must return the same object, so a reference to the list stays usable and no copy is
// built per scan. Adding a host-side description means changing the count here as well.
void ProbeClassificationTest::hostSideListIsBuiltOnce()
{
    const QStringList *first = &hostSideAdapterDescriptions();
    QCOMPARE(&hostSideAdapterDescriptions(), first);
    QCOMPARE(first->size(), 3);
}

// Every monitor is looked at and the last one with a problem decides the result. A good monitor
// does not clear a problem found before it.
void ProbeClassificationTest::displays_data()
{
    QTest::addColumn<std::vector<MonitorFacts>>("monitors");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no monitor device") << std::vector<MonitorFacts>{} << "";
    QTest::newRow("one good") << std::vector<MonitorFacts>{monitor(goodEdid)} << "";
    QTest::newRow("unreadable") << std::vector<MonitorFacts>{unreadableMonitor()} << "missing-edid";
    // Nine bytes, one short of the minimum. The header itself is valid, so only the length can
    // cause the result.
    QTest::newRow("fewer than 10 bytes")
        << std::vector<MonitorFacts>{monitor({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10})}
        << "missing-edid";
    // The boundary case: ten bytes with a valid header are accepted, even though a full EDID block
    // is longer.
    QTest::newRow("exactly 10 bytes with header")
        << std::vector<MonitorFacts>{monitor({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0xAC})}
        << "";
    QTest::newRow("empty value") << std::vector<MonitorFacts>{monitor({})} << "missing-edid";
    QTest::newRow("bad header") << std::vector<MonitorFacts>{monitor(badHeaderEdid)} << "invalid-header";
    // The good monitor in second place leaves the earlier finding as it is.
    QTest::newRow("missing then good")
        << std::vector<MonitorFacts>{unreadableMonitor(), monitor(goodEdid)} << "missing-edid";
    // The second monitor's finding replaces the first one's. The next row has the two in the other
    // order and expects the other result.
    QTest::newRow("bad header then missing")
        << std::vector<MonitorFacts>{monitor(badHeaderEdid), unreadableMonitor()} << "missing-edid";
    QTest::newRow("missing then bad header")
        << std::vector<MonitorFacts>{unreadableMonitor(), monitor(badHeaderEdid)} << "invalid-header";
}

void ProbeClassificationTest::displays()
{
    QFETCH(std::vector<MonitorFacts>, monitors);
    QFETCH(QString, expected);
    QCOMPARE(classifyDisplayIntegrity(monitors), expected);
}

void ProbeClassificationTest::restrictedProcesses_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<std::vector<ProcessFacts>>("processes");
    QTest::addColumn<QString>("expected");
    // Process 300 has a name cut to 15 bytes next to its full one, as the Linux reader delivers
    // it. The last two are marked as own.
    const std::vector<ProcessFacts> running = {
        process(1, {"systemd"}),
        process(200, {"AnyDesk.exe"}),
        process(300, {"teamviewer-daem", "teamviewer-daemon"}),
        process(400, {"veltrana"}, true),
        process(401, {"QtWebEngineProc", "QtWebEngineProcess"}, true),
    };
    QTest::newRow("empty list") << QStringList{} << running << "";
    QTest::newRow("exact, case ignored")
        << QStringList{QStringLiteral("anydesk.exe")} << running << "anydesk.exe";
    QTest::newRow("entry without .exe") << QStringList{QStringLiteral("AnyDesk")} << running << "AnyDesk";
    QTest::newRow("process without .exe, entry with")
        << QStringList{QStringLiteral("TeamViewer-Daemon.EXE")} << running << "TeamViewer-Daemon.EXE";
    // "desk" is part of AnyDesk, but names are compared as a whole; otherwise a short entry would
    // hit unrelated programs.
    QTest::newRow("substring is not a match") << QStringList{QStringLiteral("desk")} << running << "";
    // obs64 is not running. Both other entries are, and teamviewer-daemon stands earlier in the
    // list, although AnyDesk comes first among the processes.
    QTest::newRow("first entry as configured wins")
        << QStringList{QStringLiteral("obs64"), QStringLiteral("teamviewer-daemon"),
                       QStringLiteral("anydesk")}
        << running << "teamviewer-daemon";
    // Both names are present in the table above, so only the own flag keeps them from matching.
    QTest::newRow("own processes never match")
        << QStringList{QStringLiteral("veltrana"), QStringLiteral("QtWebEngineProcess.exe")} << running << "";
    // Entries are trimmed first, and one that is empty afterwards is skipped.
    QTest::newRow("blank entry matches nothing")
        << QStringList{QString(), QStringLiteral("  ")} << running << "";
    QTest::newRow("no processes") << QStringList{QStringLiteral("anydesk")} << std::vector<ProcessFacts>{}
                                  << "";
    // Orca as Linux lists it: its script's name, and the interpreter that runs it.
    const std::vector<ProcessFacts> reader = {
        process(500, {"orca", "python3.11", "/usr/bin/orca"}),
        process(501, {"speech-dispatch", "speech-dispatcher"}),
        process(502, {"sd_espeak-ng"}),
        process(503, {"at-spi2-registr", "at-spi2-registryd"}),
        process(504, {"at-spi-bus-laun", "at-spi-bus-launcher"}),
        process(505, {"nvda.exe"}),
        process(600, {"python3", "python3.11"}),
    };
    // Each entry names a process that is in the list, so the empty result comes from the exemption
    // for assistive technology alone.
    QTest::newRow("assistive technology never matches") << QStringList{QStringLiteral("orca"),
                                                                       QStringLiteral("speech-dispatcher"),
                                                                       QStringLiteral("sd_espeak-ng"),
                                                                       QStringLiteral("at-spi2-registryd"),
                                                                       QStringLiteral("at-spi-bus-launcher"),
                                                                       QStringLiteral("NVDA.exe")}
                                                        << reader << "";
    // Process 500 is exempt with all its names, its interpreter included. The match comes from
    // process 600, which runs the same interpreter without being a screen reader.
    QTest::newRow("its interpreter still matches other processes")
        << QStringList{QStringLiteral("python3.11")} << reader << "python3.11";
}

void ProbeClassificationTest::restrictedProcesses()
{
    QFETCH(QStringList, entries);
    QFETCH(std::vector<ProcessFacts>, processes);
    QFETCH(QString, expected);
    QCOMPARE(restrictedProcessMatch(entries, processes), expected);
}

// Unlike process names, window titles are searched for the keyword anywhere in the text, ignoring
// case.
void ProbeClassificationTest::restrictedWindows_data()
{
    QTest::addColumn<QStringList>("keywords");
    QTest::addColumn<std::vector<WindowFacts>>("windows");
    QTest::addColumn<QString>("expected");
    // The last window is our own and mentions TeamViewer, so a search that forgot the own flag
    // would report it.
    const std::vector<WindowFacts> open = {window("Inbox - Mail"),
                                           window("OBS Studio 29.1 - Profile: Untitled"),
                                           window("Secure Assessment: TeamViewer notes", true)};
    QTest::newRow("empty list") << QStringList{} << open << "";
    QTest::newRow("contained, case ignored")
        << QStringList{QStringLiteral("obs studio")} << open << "obs studio";
    QTest::newRow("keyword reported as configured") << QStringList{QStringLiteral("OBS")} << open << "OBS";
    QTest::newRow("own windows never match") << QStringList{QStringLiteral("teamviewer")} << open << "";
    // No title contains zoom. Mail and obs both match, and mail is returned because it stands
    // earlier in the list.
    QTest::newRow("first keyword in list order")
        << QStringList{QStringLiteral("zoom"), QStringLiteral("mail"), QStringLiteral("obs")} << open
        << "mail";
    QTest::newRow("blank keyword matches nothing")
        << QStringList{QString(), QStringLiteral(" ")} << open << "";
    // The title holds a capital E with acute as two UTF-8 bytes and the keyword the small letter,
    // so it must be decoded and compared by Unicode case rules. The literal is split because the c
    // of "cran" would otherwise be read as another hex digit of the escape.
    QTest::newRow("utf-8 title") << QStringList{QStringLiteral("\u00e9cran")}
                                 << std::vector<WindowFacts>{window("Partage d'\xc3\x89"
                                                                    "cran")}
                                 << "\u00e9cran";
}

void ProbeClassificationTest::restrictedWindows()
{
    QFETCH(QStringList, keywords);
    QFETCH(std::vector<WindowFacts>, windows);
    QFETCH(QString, expected);
    QCOMPARE(restrictedWindowMatch(keywords, windows), expected);
}

// The parser accepts two hex digits per byte with colons between them, in either case. One
// malformed part empties the whole result, so half an address is not compared with a prefix.
void ProbeClassificationTest::hardwareAddress_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    // sysfs ends the line with a break, which must not spoil the last byte.
    QTest::newRow("sysfs line") << QByteArray("08:00:27:ab:CD:ef\n")
                                << QByteArray("\x08\x00\x27\xab\xcd\xef", 6);
    QTest::newRow("empty") << QByteArray("\n") << QByteArray();
    // Twenty bytes: the length is not fixed at the six of an Ethernet address.
    QTest::newRow("infiniband length")
        << QByteArray("80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0e:4f:21")
        << QByteArray::fromHex("80000208fe800000000000000002c903000e4f21");
    // The first byte is well formed, yet the result is empty rather than the part read so far.
    QTest::newRow("odd digit") << QByteArray("08:0:27") << QByteArray();
    QTest::newRow("trailing colon") << QByteArray("08:00:") << QByteArray();
    QTest::newRow("not hex") << QByteArray("zz:00:27") << QByteArray();
}

void ProbeClassificationTest::hardwareAddress()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    const std::vector<unsigned char> parsed = platform::parseHardwareAddress(text.toStdString());
    // An empty vector becomes an empty QByteArray, which compares equal to the default-constructed
    // one in the rows above.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(parsed.data()), qsizetype(parsed.size())), bytes);
}

// A missing or malformed line gives 0, the same value the kernel writes for a process that is not
// traced.
void ProbeClassificationTest::tracerPid_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<qulonglong>("pid");
    QTest::newRow("not traced") << QByteArray(
                                       "Name:\tveltrana\nState:\tS (sleeping)\nTracerPid:\t0\nUid:\t0\n")
                                << qulonglong(0);
    QTest::newRow("traced") << QByteArray("Name:\tveltrana\nTracerPid:\t4242\n") << qulonglong(4242);
    // The number ends with the text here, so the parser may not depend on a closing line break.
    QTest::newRow("last line without break") << QByteArray("Name:\tx\nTracerPid:\t17") << qulonglong(17);
    QTest::newRow("absent") << QByteArray("Name:\tx\n") << qulonglong(0);
    QTest::newRow("malformed") << QByteArray("TracerPid:\tabc\n") << qulonglong(0);
    // The program's own name contains the key and a 9. Only a key at the start of a line counts,
    // so the answer is the 0 from the real line.
    QTest::newRow("key only at line start")
        << QByteArray("Name:\tTracerPid:\t9\nTracerPid:\t0\n") << qulonglong(0);
}

void ProbeClassificationTest::tracerPid()
{
    QFETCH(QByteArray, status);
    QFETCH(qulonglong, pid);
    QCOMPARE(qulonglong(platform::tracerPidFromStatus(status.toStdString())), pid);
}

// State and parent are the first two fields after the name in brackets. The column uses -1 for no
// parent and an empty string for no state.
void ProbeClassificationTest::parentPid_data()
{
    QTest::addColumn<QByteArray>("stat");
    QTest::addColumn<qlonglong>("parent");
    QTest::addColumn<QString>("state");
    QTest::newRow("plain") << QByteArray("1234 (sleep) S 1200 1234 1200 0 -1") << qlonglong(1200) << "S";
    QTest::newRow("zombie") << QByteArray("1234 (sleep) Z 1 1234 1200 0 -1") << qlonglong(1) << "Z";
    // The name is "a) b (c)" and contains brackets itself, so the fields are counted from the last
    // closing one: state R, parent 5.
    QTest::newRow("name with spaces and parens")
        << QByteArray("77 (a) b (c)) R 5 77 5") << qlonglong(5) << "R";
    // The state can still be read when the parent is missing; the two parsers fail independently
    // of each other.
    QTest::newRow("truncated") << QByteArray("77 (name) S") << qlonglong(-1) << "S";
    QTest::newRow("garbage") << QByteArray("nonsense") << qlonglong(-1) << "";
}

void ProbeClassificationTest::parentPid()
{
    QFETCH(QByteArray, stat);
    QFETCH(qlonglong, parent);
    QFETCH(QString, state);
    const std::optional<unsigned long> parsed = platform::parentPidFromStat(stat.toStdString());
    // Turns the empty optional into the -1 used in the table. Real pids are positive, so the two
    // cannot be confused.
    QCOMPARE(parsed ? qlonglong(*parsed) : qlonglong(-1), parent);
    const char letter = platform::processStateFromStat(stat.toStdString());
    // The parser returns a zero character when it finds no state, which becomes the empty string
    // expected for garbage.
    QCOMPARE(letter ? QString(QLatin1Char(letter)) : QString(), state);
}

// A null QByteArray in a row stands for a variable that is not set. Each remote row has one sign
// of a remote session, so it shows that this sign is enough.
void ProbeClassificationTest::remoteEnvironment_data()
{
    QTest::addColumn<QByteArray>("ssh");
    QTest::addColumn<QByteArray>("sshClient");
    QTest::addColumn<QByteArray>("xrdp");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<bool>("remote");
    QTest::newRow("local display") << QByteArray() << QByteArray() << QByteArray() << QByteArray(":0")
                                   << false;
    QTest::newRow("local screen") << QByteArray() << QByteArray() << QByteArray() << QByteArray(":1.0")
                                  << false;
    // "unix" before the colon names the local socket, not a host, so text in that place does not
    // by itself mean remote.
    QTest::newRow("unix socket") << QByteArray() << QByteArray() << QByteArray() << QByteArray("unix:0")
                                 << false;
    QTest::newRow("no display") << QByteArray() << QByteArray() << QByteArray() << QByteArray() << false;
    QTest::newRow("ssh") << QByteArray("10.0.0.5 50000 10.0.0.9 22") << QByteArray() << QByteArray()
                         << QByteArray(":0") << true;
    QTest::newRow("ssh client only") << QByteArray() << QByteArray("10.0.0.5 50000 22") << QByteArray()
                                     << QByteArray(":0") << true;
    // The display looks local, so the answer has to come from the xrdp variable.
    QTest::newRow("xrdp") << QByteArray() << QByteArray() << QByteArray("1") << QByteArray(":10") << true;
    QTest::newRow("forwarded display")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray("localhost:10.0") << true;
    QTest::newRow("network display") << QByteArray() << QByteArray() << QByteArray()
                                     << QByteArray("workstation.lan:0") << true;
    // There is text before the colon, but it is a path to a local socket and not a host name.
    QTest::newRow("launchd socket path")
        << QByteArray() << QByteArray() << QByteArray()
        << QByteArray("/private/tmp/com.apple.launchd.x/org.xquartz:0") << false;
}

void ProbeClassificationTest::remoteEnvironment()
{
    QFETCH(QByteArray, ssh);
    QFETCH(QByteArray, sshClient);
    QFETCH(QByteArray, xrdp);
    QFETCH(QByteArray, display);
    QFETCH(bool, remote);
    // Passes unset variables as nullptr, the way getenv reports them. The test is isNull and not
    // isEmpty, so a set but empty value would still arrive as an empty string.
    auto valueOrNull = [](const QByteArray &value) {
        return value.isNull() ? nullptr : value.constData();
    };
    QCOMPARE(platform::isRemoteSessionEnvironment(valueOrNull(ssh), valueOrNull(sshClient), valueOrNull(xrdp),
                                                  valueOrNull(display)),
             remote);
}

void ProbeClassificationTest::ownProcesses()
{
    // 10 is this program; 11 its web engine helper, 12 a renderer forked from the helper; 20 and its
    // child 21 are someone else's; 30 names a parent that has gone; 40 and 41 form a loop.
    std::vector<ProcessFacts> processes = {
        process(1, {"init"}),      process(10, {"veltrana"}), process(11, {"helper"}),
        process(12, {"renderer"}), process(20, {"bash"}),     process(21, {"sleep"}),
        process(30, {"orphan"}),   process(40, {"a"}),        process(41, {"b"})};
    // Matched to the processes by position: 10 has parent 1, 11 has 10, 12 has 11, and 40 and 41
    // name each other. Both lists must be changed together.
    const unsigned long parents[] = {0, 1, 10, 11, 1, 20, 999, 41, 40};
    for (size_t i = 0; i < processes.size(); ++i)
        processes[i].parentPid = parents[i];
    // Process 12 is reached only over 11, so a check of direct children would miss it. The walk
    // must also end at parent 999, which is not in the list, and must not run forever between 40
    // and 41.
    platform::markOwnProcesses(processes, 10);
    QStringList own;
    for (const ProcessFacts &facts : processes) {
        if (facts.own)
            own.append(QString::fromStdString(facts.names.front()));
    }
    // Process 1 is missing from the result because being the parent of our program does not make a
    // process our own.
    QCOMPARE(own,
             (QStringList{QStringLiteral("veltrana"), QStringLiteral("helper"), QStringLiteral("renderer")}));
}

// The rules need only facts and text, so no graphical application is created.
QTEST_GUILESS_MAIN(ProbeClassificationTest)
#include "tst_probeclassification.moc"
