#pragma once

// Raw facts read from the machine, before any rule is applied. Plain data without Qt so that the
// Windows readers build with nothing but the platform headers.

#include <array>
#include <string>
#include <vector>

namespace platform {

// Firmware identification strings; a value that cannot be read is empty.
struct FirmwareFacts
{
    std::string systemManufacturer;
    std::string systemProductName;
    std::string biosVendor;
};

// CPUID leaf 1 ECX bit 31 and the 12 bytes of leaf 0x40000000 (EBX, ECX, EDX).
struct CpuidFacts
{
    bool hypervisorBit = false;
    std::array<unsigned char, 12> signature{};
};

struct AdapterFacts
{
    // Interface name (Linux) or adapter name (Windows); host-side bridges are recognised by it on Linux.
    std::string name;
    // 8-bit description in the local code page; empty where the platform has none.
    std::string description;
    unsigned addressLength = 0;
    std::vector<unsigned char> address;
};

struct MonitorFacts
{
    // Where the data came from (device path or output name), for diagnostics only.
    std::string source;
    // False when the identification data could not be read at all.
    bool readable = false;
    std::vector<unsigned char> edid;
};

struct ProcessFacts
{
    unsigned long pid = 0;
    unsigned long parentPid = 0;
    // Executable names this process is known by (short name, executable file, first argument).
    std::vector<std::string> names;
    // This program or one of its descendants (the web engine's helpers).
    bool own = false;
};

struct WindowFacts
{
    std::string title; // UTF-8
    unsigned long pid = 0;
    bool own = false;
};

struct MachineFacts
{
    bool remoteSession = false;
    FirmwareFacts firmware;
    CpuidFacts cpuid;
    std::vector<AdapterFacts> adapters;
    std::vector<MonitorFacts> monitors;
    bool debuggerAttached = false;
};

} // namespace platform
