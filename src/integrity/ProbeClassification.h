#pragma once

#include "integrity/platform/MachineFacts.h"

#include <QString>
#include <QStringList>

#include <vector>

// The rules that turn machine facts into findings. They depend on nothing but their arguments; an
// empty result means nothing was found.

// "vmware", "virtualbox", "virtual machine", "qemu", "kvm", "xen" or "parallels".
QString classifyVirtualMachine(const platform::FirmwareFacts &firmware);

// "hypervisor:<vendor>" or "hypervisor-cpuid-bit".
QString classifyHypervisor(const platform::CpuidFacts &cpuid);

// "mac-address:<vendor>" for the first adapter with a virtual machine vendor's address prefix.
QString classifyVirtualAdapter(const std::vector<platform::AdapterFacts> &adapters);

// "missing-edid" or "invalid-header" for the last defective monitor in enumeration order.
QString classifyDisplayIntegrity(const std::vector<platform::MonitorFacts> &monitors);

// Descriptions of the adapters virtualisation software adds to its host (lower case).
const QStringList &hostSideAdapterDescriptions();

// The first entry, in the order given, that names a running process other than this program's own;
// names compare without case and with or without ".exe". Screen readers and the speech and
// accessibility services (Orca, speech-dispatcher and its modules, AT-SPI, NVDA, Narrator) never match.
QString restrictedProcessMatch(const QStringList &entries,
                               const std::vector<platform::ProcessFacts> &processes);

// The first keyword, in the order given, that occurs in the title of another program's window,
// without regard to case.
QString restrictedWindowMatch(const QStringList &keywords, const std::vector<platform::WindowFacts> &windows);
