/*
 * Turns text from /proc, sysfs and the environment into numbers, names and yes-or-no answers,
 * without reading anything itself. Malformed input comes back as an empty, zero or missing value.
 * The readers of a stat line share one rule: the last closing parenthesis ends the process name.
 * markOwnProcesses works on a finished process list and sets its flags in place.
 */
#include "integrity/platform/FactParsing.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace platform {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(const char *value)
{
    return value == nullptr || *value == '\0';
}

} // namespace

std::vector<unsigned char> parseHardwareAddress(const std::string &text)
{
    // sysfs ends the value with a line break, which would otherwise be taken for a missing colon.
    const std::string value = trimLineEnd(text);
    std::vector<unsigned char> bytes;
    size_t i = 0;
    while (i < value.size()) {
        if (i + 1 >= value.size())
            return {};
        const int high = hexValue(value[i]);
        const int low = hexValue(value[i + 1]);
        if (high < 0 || low < 0)
            return {};
        // "0a:1b" gives 0 * 16 + 10 = 10, then 1 * 16 + 11 = 27. The number of bytes is not
        // checked, so longer and shorter addresses pass as well.
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
        i += 2;
        if (i == value.size())
            break;
        if (value[i] != ':')
            return {};
        ++i;
        // A colon must be followed by another pair: "0a:" is refused as a whole.
        if (i == value.size())
            return {};
    }
    return bytes;
}

std::string trimLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

unsigned long tracerPidFromStatus(const std::string &status)
{
    static const char key[] = "TracerPid:";
    size_t lineStart = 0;
    while (lineStart < status.size()) {
        size_t lineEnd = status.find('\n', lineStart);
        // A last line without a line break ends with the text; lineStart then moves past the end
        // and the loop stops.
        if (lineEnd == std::string::npos)
            lineEnd = status.size();
        // Compared at line starts only, so the key inside another line's value does not match.
        // sizeof counts the terminating zero, hence the - 1.
        if (status.compare(lineStart, sizeof key - 1, key) == 0) {
            size_t pos = lineStart + sizeof key - 1;
            while (pos < lineEnd && (status[pos] == ' ' || status[pos] == '\t'))
                ++pos;
            unsigned long value = 0;
            bool digits = false;
            while (pos < lineEnd && std::isdigit(static_cast<unsigned char>(status[pos]))) {
                value = value * 10 + static_cast<unsigned long>(status[pos] - '0');
                digits = true;
                ++pos;
            }
            return digits ? value : 0;
        }
        lineStart = lineEnd + 1;
    }
    return 0;
}

std::optional<unsigned long> parentPidFromStat(const std::string &stat)
{
    // "pid (name) state ppid ..."; the name is the only field that may hold spaces or parentheses.
    const size_t close = stat.rfind(')');
    // Searching from the end keeps a name such as "a) b" whole: "42 (a) b) S 7" gives parent 7.
    if (close == std::string::npos)
        return std::nullopt;
    size_t pos = close + 1;
    auto skipSpaces = [&] {
        while (pos < stat.size() && stat[pos] == ' ')
            ++pos;
    };
    skipSpaces();
    if (pos >= stat.size())
        return std::nullopt;
    ++pos; // state letter
    skipSpaces();
    unsigned long value = 0;
    bool digits = false;
    while (pos < stat.size() && std::isdigit(static_cast<unsigned char>(stat[pos]))) {
        value = value * 10 + static_cast<unsigned long>(stat[pos] - '0');
        digits = true;
        ++pos;
    }
    // Kept apart from 0, which is a valid parent pid.
    if (!digits)
        return std::nullopt;
    return value;
}

std::string commandNameFromStat(const std::string &stat)
{
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    // The order check keeps the length below from wrapping around when the text has ")" before
    // "(".
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::string();
    return stat.substr(open + 1, close - open - 1);
}

char processStateFromStat(const std::string &stat)
{
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    size_t pos = close + 1;
    while (pos < stat.size() && stat[pos] == ' ')
        ++pos;
    return pos < stat.size() ? stat[pos] : 0;
}

bool isRemoteSessionEnvironment(const char *sshConnection, const char *sshClient, const char *xrdpSession,
                                const char *display)
{
    if (!isBlank(sshConnection) || !isBlank(sshClient) || !isBlank(xrdpSession))
        return true;
    if (isBlank(display))
        return false;
    // The last colon separates the host from the display number: "localhost:10.0" gives
    // "localhost" and counts as remote, ":0" gives an empty host and does not.
    const char *colon = std::strrchr(display, ':');
    if (colon == nullptr)
        return false;
    const std::string host(display, static_cast<size_t>(colon - display));
    // A socket path (launchd style) or the local socket.
    if (host.empty() || host == "unix" || host[0] == '/')
        return false;
    return true;
}

std::string pathBaseName(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void markOwnProcesses(std::vector<ProcessFacts> &processes, unsigned long selfPid)
{
    // The parents are gathered first because a child may be listed before its parent.
    std::unordered_map<unsigned long, unsigned long> parentOf;
    for (const ProcessFacts &process : processes)
        parentOf[process.pid] = process.parentPid;
    for (ProcessFacts &process : processes) {
        unsigned long pid = process.pid;
        // The depth bound stops a loop that a reused parent id could form.
        for (int depth = 0; depth < 64; ++depth) {
            if (pid == selfPid) {
                process.own = true;
                break;
            }
            const auto parent = parentOf.find(pid);
            // The walk ends unmarked at a parent that is not listed, is the process itself, or is
            // 0. With selfPid 10, a process 30 whose parent 20 has parent 10 is marked on the
            // third step.
            if (parent == parentOf.end() || parent->second == pid || parent->second == 0)
                break;
            pid = parent->second;
        }
    }
}

} // namespace platform
