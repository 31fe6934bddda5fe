#pragma once

#include "integrity/platform/MachineFacts.h"

#include <optional>
#include <string>
#include <vector>

// Small text rules the platform readers share; free of Qt and of any system call so they are
// exercised directly by the tests.
namespace platform {

// "08:00:27:ab:cd:ef" to bytes; empty on anything malformed.
std::vector<unsigned char> parseHardwareAddress(const std::string &text);

// Content of a sysfs attribute without the trailing line break(s).
std::string trimLineEnd(std::string text);

// TracerPid from the text of /proc/<pid>/status; 0 when absent or malformed.
unsigned long tracerPidFromStatus(const std::string &status);

// Parent pid from the text of /proc/<pid>/stat (the name in parentheses may itself contain ") ").
std::optional<unsigned long> parentPidFromStat(const std::string &stat);

// The name in parentheses in the text of /proc/<pid>/stat: from after the first "(" to the last ")",
// as /proc/<pid>/comm gives it; empty when malformed.
std::string commandNameFromStat(const std::string &stat);

// State letter from the text of /proc/<pid>/stat ('R', 'S', 'Z', ...); 0 when malformed.
char processStateFromStat(const std::string &stat);

// A session is remote when it came through SSH or XRDP, or the X display is reached over a
// network (a host name before the colon; "unix" and nothing mean the local socket).
bool isRemoteSessionEnvironment(const char *sshConnection, const char *sshClient, const char *xrdpSession,
                                const char *display);

// The last component of a path, with either separator.
std::string pathBaseName(const std::string &path);

// Marks `own` on the process `selfPid` and every process whose ancestry reaches it.
void markOwnProcesses(std::vector<ProcessFacts> &processes, unsigned long selfPid);

} // namespace platform
