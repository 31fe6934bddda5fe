/*
 * Collects the machine's facts on Linux from sysfs, /proc, the CPUID instruction, the environment
 * and an X server reached through xcb. The helpers at the top fetch raw text or property bytes,
 * the rules of FactParsing interpret the text, and the readers fill the fact structures. A source
 * that cannot be read gives an empty, zero or false result, or its entry is left out. The X
 * readers borrow their connection and leave it open; openDisplayConnection can provide one and
 * closeDisplayConnection ends it. readWindows relies on readProcesses to tell which windows are
 * our own.
 */
#include "integrity/platform/FactParsing.h"
#include "integrity/platform/PlatformProbes.h"

#include <cpuid.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform {

namespace {

bool readWholeFile(const std::string &path, std::string *content)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream buffer;
    buffer << file.rdbuf();
    if (file.bad())
        return false;
    *content = buffer.str();
    return true;
}

// An unreadable attribute and an empty one both give an empty string; callers that must tell them
// apart use readWholeFile.
std::string readAttribute(const std::string &path)
{
    std::string content;
    if (!readWholeFile(path, &content))
        return std::string();
    return trimLineEnd(content);
}

// The whole of a file below `directory`, read with plain system calls.
bool readFileAt(int directory, const std::string &path, std::string *content)
{
    // A relative path is resolved against `directory`. O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
    const int fd = ::openat(directory, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    content->clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; nothing is lost by asking again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            // `content` may hold the part read so far, so callers use it only after true.
            return false;
        }
        if (got == 0)
            break;
        // One read may return less than the file holds, so pieces are appended until a read
        // returns 0.
        content->append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

std::vector<std::string> directoryEntries(const char *path)
{
    std::vector<std::string> names;
    DIR *dir = opendir(path);
    if (dir == nullptr)
        return names;
    while (dirent *entry = readdir(dir)) {
        // Leaves out "." and ".." along with hidden entries. The names come in the directory's own
        // order, which is not sorted.
        if (entry->d_name[0] == '.')
            continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

bool isNumber(const std::string &text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The 1 asks for the atom only if it already exists. A name no client has used yet gives
// XCB_ATOM_NONE, which windowProperty answers with false without asking the server.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (reply == nullptr)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// The whole value of a window property, or nothing.
bool windowProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                    std::string *value, uint8_t *format = nullptr)
{
    if (property == XCB_ATOM_NONE)
        return false;
    // The length is counted in 32-bit units, so 1 << 20 allows up to 4 MiB. The 0 after the
    // connection leaves the property in place.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1 << 20), nullptr);
    if (reply == nullptr)
        return false;
    // Type none means the window lacks the property. A property of another type than the one asked
    // for counts as found, but the server sends no bytes of it, so callers check the size or the
    // format before using the value.
    const bool found = reply->type != XCB_ATOM_NONE;
    if (found) {
        const auto *data = static_cast<const char *>(xcb_get_property_value(reply));
        const int length = xcb_get_property_value_length(reply);
        // Copied out because the data belongs to the reply, which is freed below.
        value->assign(data, data + (length > 0 ? length : 0));
        if (format)
            *format = reply->format;
    }
    std::free(reply);
    return found;
}

} // namespace

bool readRemoteSession()
{
    return isRemoteSessionEnvironment(std::getenv("SSH_CONNECTION"), std::getenv("SSH_CLIENT"),
                                      std::getenv("XRDP_SESSION"), std::getenv("DISPLAY"));
}

FirmwareFacts readFirmware()
{
    FirmwareFacts facts;
    facts.systemManufacturer = readAttribute("/sys/class/dmi/id/sys_vendor");
    facts.systemProductName = readAttribute("/sys/class/dmi/id/product_name");
    facts.biosVendor = readAttribute("/sys/class/dmi/id/bios_vendor");
    return facts;
}

CpuidFacts readCpuid()
{
    CpuidFacts facts;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(1, 0, eax, ebx, ecx, edx);
    facts.hypervisorBit = (ecx & (1u << 31)) != 0;
    // Without the bit the leaf has no defined meaning, so the signature stays all zero.
    if (facts.hypervisorBit) {
        // Leaf 0x40000000 lies outside the basic range that __get_cpuid checks, so ask directly.
        __cpuid_count(0x40000000, 0, eax, ebx, ecx, edx);
        // The register order EBX, ECX, EDX puts the 12 characters in reading order.
        std::memcpy(facts.signature.data(), &ebx, 4);
        std::memcpy(facts.signature.data() + 4, &ecx, 4);
        std::memcpy(facts.signature.data() + 8, &edx, 4);
    }
    return facts;
}

std::vector<AdapterFacts> readAdapters()
{
    std::vector<AdapterFacts> adapters;
    for (const std::string &name : directoryEntries("/sys/class/net")) {
        std::string text;
        // Entries without a readable address file are not listed.
        if (!readWholeFile("/sys/class/net/" + name + "/address", &text))
            continue;
        AdapterFacts adapter;
        adapter.name = name;
        // An address that does not parse leaves the adapter in the list with no bytes and length
        // 0.
        adapter.address = parseHardwareAddress(text);
        adapter.addressLength = static_cast<unsigned>(adapter.address.size());
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

std::vector<MonitorFacts> readMonitors()
{
    std::vector<MonitorFacts> monitors;
    std::vector<std::string> outputs = directoryEntries("/sys/class/drm");
    // Gives the monitors the same order on every call, whatever order the directory returns.
    std::sort(outputs.begin(), outputs.end());
    for (const std::string &output : outputs) {
        const std::string base = "/sys/class/drm/" + output;
        // Only connector directories (card0-HDMI-A-1) have a status; a monitor is one that is connected.
        if (readAttribute(base + "/status") != "connected")
            continue;
        MonitorFacts monitor;
        monitor.source = output;
        std::string edid;
        // A file that opens but is empty still counts as readable, with no EDID bytes.
        monitor.readable = readWholeFile(base + "/edid", &edid);
        monitor.edid.assign(edid.begin(), edid.end());
        monitors.push_back(std::move(monitor));
    }
    return monitors;
}

bool readDebuggerAttached()
{
    std::string status;
    if (!readWholeFile("/proc/self/status", &status))
        return false;
    return tracerPidFromStatus(status) != 0;
}

std::vector<ProcessFacts> readProcesses()
{
    std::vector<ProcessFacts> processes;
    // Relative to one open /proc and into a buffer on the stack: on a machine with thousands of
    // processes each one costs the system calls it needs and hardly anything more.
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return processes;
    for (const std::string &entry : directoryEntries("/proc")) {
        // In /proc the entries named by digits alone are the processes.
        if (!isNumber(entry))
            continue;
        ProcessFacts process;
        process.pid = std::strtoul(entry.c_str(), nullptr, 10);
        std::string stat;
        if (!readFileAt(proc, entry + "/stat", &stat))
            continue; // gone meanwhile
        // A process that has exited but not been collected yet runs nothing.
        if (processStateFromStat(stat) == 'Z')
            continue;
        // An unreadable parent becomes 0, where the ancestry walk of markOwnProcesses stops.
        process.parentPid = parentPidFromStat(stat).value_or(0);
        // The name in brackets is the one /proc/<pid>/comm gives, unescaped, up to the last bracket.
        const std::string comm = trimLineEnd(commandNameFromStat(stat));
        if (!comm.empty())
            process.names.push_back(comm);
        char target[4096];
        const ssize_t length = ::readlinkat(proc, (entry + "/exe").c_str(), target, sizeof target - 1);
        // readlinkat adds no terminating zero, so the string is built from the returned length.
        if (length > 0) {
            std::string exe(target, static_cast<size_t>(length));
            static const char deleted[] = " (deleted)";
            // The kernel appends this suffix once the running file has been removed or replaced:
            // "/usr/bin/tool (deleted)" must still give "tool".
            if (exe.size() > sizeof deleted - 1 &&
                exe.compare(exe.size() - (sizeof deleted - 1), sizeof deleted - 1, deleted) == 0)
                exe.resize(exe.size() - (sizeof deleted - 1));
            process.names.push_back(pathBaseName(exe));
        } else {
            // The executable link of another user's process is closed to us; its first argument is not.
            std::string cmdline;
            // The arguments are separated by zero bytes, so going through c_str() keeps the first
            // one only.
            if (readFileAt(proc, entry + "/cmdline", &cmdline) && !cmdline.empty())
                process.names.push_back(pathBaseName(std::string(cmdline.c_str())));
        }
        processes.push_back(std::move(process));
    }
    ::close(proc);
    // Has to wait for the complete list, since the walk looks up parents in it.
    markOwnProcesses(processes, static_cast<unsigned long>(getpid()));
    return processes;
}

std::vector<WindowFacts> readWindows(void *x11Connection)
{
    std::vector<WindowFacts> windows;
    auto *connection = static_cast<xcb_connection_t *>(x11Connection);
    if (connection == nullptr || xcb_connection_has_error(connection))
        return windows;

    // The window manager keeps this list of its windows on each root window. Without the atom no
    // screen yields a list and the result is empty.
    const xcb_atom_t clientList = internAtom(connection, "_NET_CLIENT_LIST");
    const xcb_atom_t netWmName = internAtom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8String = internAtom(connection, "UTF8_STRING");
    const xcb_atom_t netWmPid = internAtom(connection, "_NET_WM_PID");

    // The process list is costly, so it is read at most once per call, and only when a window
    // states a pid.
    std::vector<ProcessFacts> processes;
    bool processesRead = false;
    const unsigned long self = static_cast<unsigned long>(getpid());

    for (xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem;
         xcb_screen_next(&screens)) {
        std::string list;
        uint8_t format = 0;
        if (!windowProperty(connection, screens.data->root, clientList, XCB_ATOM_WINDOW, &list, &format) ||
            format != 32)
            continue;
        // xcb delivers format 32 values as 4 bytes each, so 12 bytes are 3 windows.
        const size_t count = list.size() / sizeof(xcb_window_t);
        for (size_t i = 0; i < count; ++i) {
            xcb_window_t window;
            std::memcpy(&window, list.data() + i * sizeof(xcb_window_t), sizeof window);
            WindowFacts facts;
            // The UTF-8 title comes first; the older WM_NAME, in whatever type it has, is asked
            // for only when the window lacks that property.
            if (!windowProperty(connection, window, netWmName, utf8String, &facts.title))
                windowProperty(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, &facts.title);
            if (facts.title.empty())
                continue;
            std::string pid;
            // The size check covers a pid property of another type, which arrives without bytes.
            if (windowProperty(connection, window, netWmPid, XCB_ATOM_CARDINAL, &pid, &format) &&
                format == 32 && pid.size() >= 4) {
                uint32_t value;
                std::memcpy(&value, pid.data(), sizeof value);
                facts.pid = value;
            }
            if (facts.pid != 0) {
                if (!processesRead) {
                    processes = readProcesses();
                    processesRead = true;
                }
                // Stands when the pid is not in the process list; otherwise the list's mark
                // replaces it, which also covers our child processes.
                facts.own = facts.pid == self;
                for (const ProcessFacts &process : processes) {
                    if (process.pid == facts.pid) {
                        facts.own = process.own;
                        break;
                    }
                }
            }
            windows.push_back(std::move(facts));
        }
    }
    return windows;
}

// `problem` must not be null: it is written on every path and cleared on success. The caller
// closes the returned connection.
void *openDisplayConnection(std::string *problem)
{
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        *problem = "no display";
        return nullptr;
    }
    // Forwarded over SSH (localhost:10.0) or another host's: not this machine's monitors.
    if (isRemoteSessionEnvironment(nullptr, nullptr, nullptr, display)) {
        *problem = std::string("display ") + display + " is another machine's";
        return nullptr;
    }
    xcb_connection_t *connection = xcb_connect(display, nullptr);
    // xcb_connect returns an object even on failure, and that object has to be released too.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        *problem = std::string("display ") + display + " cannot be reached";
        return nullptr;
    }
    problem->clear();
    return connection;
}

void closeDisplayConnection(void *x11Connection)
{
    if (x11Connection != nullptr)
        xcb_disconnect(static_cast<xcb_connection_t *>(x11Connection));
}

int readMonitorCount(void *x11Connection)
{
    auto *connection = static_cast<xcb_connection_t *>(x11Connection);
    if (connection == nullptr || xcb_connection_has_error(connection))
        return 0;
    // RandR 1.5 lists monitors (xrandr --setmonitor adds one); older servers count as one each.
    bool monitorsKnown = false;
    // The extension data belongs to xcb's cache and must not be freed, unlike the replies below.
    if (const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_randr_id);
        extension != nullptr && extension->present) {
        // RandR expects the client to announce its version before other requests; the reply holds
        // the version the server will use.
        xcb_randr_query_version_reply_t *version =
            xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr);
        monitorsKnown = version != nullptr && (version->major_version > 1 ||
                                               (version->major_version == 1 && version->minor_version >= 5));
        std::free(version);
    }
    int count = 0;
    for (xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem;
         xcb_screen_next(&screens)) {
        // Also the count when the monitor request fails or lists nothing: two screens without
        // RandR 1.5 give 2.
        int onScreen = 1;
        if (monitorsKnown) {
            // The 1 asks for active monitors only.
            xcb_randr_get_monitors_reply_t *monitors = xcb_randr_get_monitors_reply(
                connection, xcb_randr_get_monitors(connection, screens.data->root, 1), nullptr);
            if (monitors != nullptr && monitors->nMonitors > 0)
                onScreen = int(monitors->nMonitors);
            std::free(monitors);
        }
        count += onScreen;
    }
    return count;
}

} // namespace platform
