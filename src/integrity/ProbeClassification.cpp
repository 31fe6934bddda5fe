/*
 * Turns facts read elsewhere about firmware, processor, adapters, monitors, processes and windows
 * into short indicator texts, where an empty text stands for no finding. Nothing here queries the
 * machine or keeps changing state; what the functions share are constant tables of lower-case
 * keywords, address prefixes and exempt program names. The facts are lowered before they meet
 * those keywords, so a new keyword has to be written in lower case. The two matchers for
 * restricted programs and windows walk the configured list in the outer loop, so its order
 * decides, and they return the configured entry rather than the name or title that matched it.
 */
#include "integrity/ProbeClassification.h"

#include <QSet>

#include <cstring>

namespace {

struct AddressPrefix
{
    // The leading three bytes of a hardware address, which identify the vendor it was assigned to.
    unsigned char bytes[3];
    const char *label;
};

const AddressPrefix addressPrefixes[] = {
    {{0x00, 0x05, 0x69}, "vmware"},  {{0x00, 0x0C, 0x29}, "vmware"},     {{0x00, 0x1C, 0x14}, "vmware"},
    {{0x00, 0x50, 0x56}, "vmware"},  {{0x08, 0x00, 0x27}, "virtualbox"}, {{0x0A, 0x00, 0x27}, "virtualbox"},
    {{0x00, 0x03, 0xFF}, "hyper-v"}, {{0x00, 0x15, 0x5D}, "hyper-v"},    {{0x00, 0x16, 0x3E}, "xen"},
};

// Linux names of the bridges that VirtualBox, VMware and libvirt add to their host.
const char *const hostSideInterfacePrefixes[] = {"vboxnet", "vmnet", "virbr"};

// Configured entries and running names both pass through here, so " Foo.EXE " and "foo" meet as
// "foo". Lowering comes before the suffix test, otherwise ".EXE" would stay. One suffix is cut at
// most, and a bare ".exe" becomes empty.
QString normalisedProgramName(const QString &name)
{
    QString result = name.trimmed().toLower();
    if (result.endsWith(QLatin1String(".exe")))
        result.chop(4);
    return result;
}

// Screen readers and the speech and accessibility services they run on: a candidate who needs
// them is never locked out for them, whatever the restricted list names (a process is known by
// its interpreter too, so "python3" in the list would otherwise take Orca).
const char *const assistiveProgramNames[] = {
    "orca",     "speech-dispatcher",   "sd_espeak-ng",      "sd_espeak-ng-mbrola", "sd_generic",
    "sd_dummy", "at-spi-bus-launcher", "at-spi2-registryd", "espeak-ng",           "nvda",
    "narrator",
};

// One matching name exempts the whole process, and the comparison is of whole names: "orca-helper"
// is not "orca".
bool isAssistiveTechnology(const platform::ProcessFacts &process)
{
    for (const std::string &name : process.names) {
        const QString normalised = normalisedProgramName(QString::fromUtf8(name));
        for (const char *assistive : assistiveProgramNames) {
            if (normalised == QLatin1String(assistive))
                return true;
        }
    }
    return false;
}

} // namespace

QString classifyVirtualMachine(const platform::FirmwareFacts &firmware)
{
    // The three texts are filled in by one call, so a "%2" inside a firmware string is not taken
    // for a placeholder.
    const QString joined =
        QStringLiteral("%1 %2 %3")
            .arg(QString::fromUtf8(firmware.systemManufacturer),
                 QString::fromUtf8(firmware.systemProductName), QString::fromUtf8(firmware.biosVendor))
            .toLower();
    static const char *const keywords[] = {"vmware", "virtualbox", "virtual machine", "qemu",
                                           "kvm",    "xen",        "parallels"};
    // Array order decides when several keywords occur: firmware naming both KVM and QEMU yields
    // "qemu", because that keyword comes earlier.
    for (const char *keyword : keywords) {
        if (joined.contains(QLatin1String(keyword)))
            return QString::fromLatin1(keyword);
    }
    return QString();
}

QString classifyHypervisor(const platform::CpuidFacts &cpuid)
{
    if (!cpuid.hypervisorBit)
        return QString();
    // The signature may fill its storage without a terminating zero, so the length is bounded by
    // the storage size. A zero-padded "KVMKVMKVM" ends at its first zero and gives
    // "hypervisor:KVMKVMKVM", with its case kept.
    const auto *bytes = reinterpret_cast<const char *>(cpuid.signature.data());
    const QString vendor =
        QString::fromLatin1(bytes, qsizetype(strnlen(bytes, cpuid.signature.size()))).trimmed();
    // The bit alone is a finding, so a blank signature still gives a non-empty text.
    if (vendor.isEmpty())
        return QStringLiteral("hypervisor-cpuid-bit");
    return QStringLiteral("hypervisor:%1").arg(vendor);
}

const QStringList &hostSideAdapterDescriptions()
{
    static const QStringList descriptions{QStringLiteral("hyper-v virtual ethernet adapter"),
                                          QStringLiteral("vmware virtual ethernet adapter"),
                                          QStringLiteral("virtualbox host-only ethernet adapter")};
    return descriptions;
}

QString classifyVirtualAdapter(const std::vector<platform::AdapterFacts> &adapters)
{
    for (const platform::AdapterFacts &adapter : adapters) {
        // The comparison below reads three bytes, so both the reported length and the stored bytes
        // must cover them.
        if (adapter.addressLength < 3 || adapter.address.size() < 3)
            continue;
        const QString description = QString::fromLocal8Bit(adapter.description.c_str()).toLower();
        bool hostSide = false;
        for (const QString &hostDescription : hostSideAdapterDescriptions())
            hostSide = hostSide || description.contains(hostDescription);
        // Only the start of the name is compared, and with regard to case: "vmnet8" matches
        // "vmnet", while a shorter "vm" does not.
        for (const char *prefix : hostSideInterfacePrefixes)
            hostSide = hostSide || adapter.name.compare(0, std::strlen(prefix), prefix) == 0;
        // This has to come before the prefix test, since host-side adapters can carry the same
        // prefixes: "vboxnet0" with an address starting 0A:00:27 is skipped here and would
        // otherwise be reported as "virtualbox".
        if (hostSide)
            continue;
        for (const AddressPrefix &prefix : addressPrefixes) {
            if (std::memcmp(adapter.address.data(), prefix.bytes, 3) == 0)
                return QStringLiteral("mac-address:%1").arg(QLatin1String(prefix.label));
        }
    }
    return QString();
}

QString classifyDisplayIntegrity(const std::vector<platform::MonitorFacts> &monitors)
{
    // The fixed eight-byte pattern that opens every valid EDID block.
    static const unsigned char header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    QString result;
    // There is no early exit: a bad header on the first monitor and no data on the second give
    // "missing-edid", and a sound third monitor leaves that result standing.
    for (const platform::MonitorFacts &monitor : monitors) {
        if (!monitor.readable || monitor.edid.size() < 10)
            result = QStringLiteral("missing-edid");
        else if (std::memcmp(monitor.edid.data(), header, sizeof header) != 0)
            result = QStringLiteral("invalid-header");
    }
    return result;
}

QString restrictedProcessMatch(const QStringList &entries,
                               const std::vector<platform::ProcessFacts> &processes)
{
    if (entries.isEmpty())
        return QString();
    // Each running name normalised once, not once for every entry: a scan meets thousands of
    // processes on a busy machine.
    QSet<QString> running;
    for (const platform::ProcessFacts &process : processes) {
        // A process skipped here adds none of its names, but the same name coming from another
        // process still counts.
        if (process.own || isAssistiveTechnology(process))
            continue;
        for (const std::string &name : process.names)
            running.insert(normalisedProgramName(QString::fromUtf8(name)));
    }
    for (const QString &entry : entries) {
        const QString wanted = normalisedProgramName(entry);
        // An entry of blanks or just ".exe" normalises to nothing and is passed over; it would
        // otherwise match a process whose name is empty.
        if (!wanted.isEmpty() && running.contains(wanted))
            return entry;
    }
    return QString();
}

QString restrictedWindowMatch(const QStringList &keywords, const std::vector<platform::WindowFacts> &windows)
{
    if (keywords.isEmpty())
        return QString();
    QStringList titles;
    for (const platform::WindowFacts &window : windows) {
        if (!window.own)
            titles.append(QString::fromUtf8(window.title).toLower());
    }
    for (const QString &keyword : keywords) {
        // Every title contains the empty text, so an empty keyword would match any window.
        // Trimming serves this test alone: the search below keeps the keyword's spaces, so "chat "
        // is found in "Chat room" but not in a title that is just "Chat".
        if (keyword.trimmed().isEmpty())
            continue;
        const QString wanted = keyword.toLower();
        for (const QString &title : titles) {
            if (title.contains(wanted))
                return keyword;
        }
    }
    return QString();
}
