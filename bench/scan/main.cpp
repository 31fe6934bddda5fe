// The periodic scan as the machine's work grows. Run inside a process namespace of its own
// (bench/driver.py: unshare --pid --fork --mount-proc), so /proc holds only what the benchmark made:
//   bench-scan --spawn N          starts N idle processes and returns; they stay until the
//                                 namespace ends (its first process exits)
//   bench-scan --measure CONFIG R times R scans and prints one JSON object
// The idle processes are started by a sibling, not by the measuring process, so the scan counts
// them as other programs (not its own children) and compares each with the restricted list.
#include "core/AppConfig.h"
#include "integrity/platform/PlatformProbes.h"
#include "integrity/Requirements.h"
#include "integrity/SystemProbeSource.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

int spawn(int count)
{
    for (int i = 0; i < count; ++i) {
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            char name[16];
            std::snprintf(name, sizeof name, "idle-%04d", i % 1000);
            prctl(PR_SET_NAME, name);
            for (;;)
                pause();
        }
    }
    return 0;
}

qint64 nowNs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The floor under the probe: the system calls it makes for each process and nothing else (the
// directory listed, the stat line read, the executable link read); with `statLine` false only what
// any scan that knows each process's executable needs (the listing and the link).
double bareSystemCallsMs(bool statLine)
{
    const qint64 start = nowNs(CLOCK_MONOTONIC);
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fdopendir(dup(proc));
    char buffer[4096];
    char path[300];
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        if (statLine) {
            std::snprintf(path, sizeof path, "%s/stat", entry->d_name);
            const int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                (void)!read(fd, buffer, sizeof buffer);
                close(fd);
            }
        }
        std::snprintf(path, sizeof path, "%s/exe", entry->d_name);
        (void)!readlinkat(proc, path, buffer, sizeof buffer);
    }
    closedir(dir);
    close(proc);
    return (nowNs(CLOCK_MONOTONIC) - start) / 1e6;
}

int measure(const QString &configPath, int rounds)
{
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(configPath));
        return 2;
    }
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    // The example configuration's lists; the checks this VM would fail are off, as in the idle run.
    AppConfig config;
    for (const QJsonValue &name : json.value(QStringLiteral("restrictedProcesses")).toArray())
        config.restrictedProcesses << name.toString();
    for (const QJsonValue &keyword : json.value(QStringLiteral("restrictedWindowKeywords")).toArray())
        config.restrictedWindowKeywords << keyword.toString();
    config.rejectVirtualMachine = false;
    config.checkHypervisor = false;
    config.checkMacAddress = false;
    config.checkDisplayIntegrity = false;

    SystemProbeSource probes;
    const std::size_t seen = platform::readProcesses().size();
    std::vector<double> probeMs, scanMs, scanCpuMs, floorMs, linksMs;
    QString last;
    for (int i = 0; i < rounds; ++i) {
        qint64 start = nowNs(CLOCK_MONOTONIC);
        const std::size_t count = platform::readProcesses().size();
        probeMs.push_back((nowNs(CLOCK_MONOTONIC) - start) / 1e6);
        if (count == 0)
            return 3;
        start = nowNs(CLOCK_MONOTONIC);
        const qint64 cpu = nowNs(CLOCK_PROCESS_CPUTIME_ID);
        const ScanResult result = scanEnvironment(config, probes, last);
        scanCpuMs.push_back((nowNs(CLOCK_PROCESS_CPUTIME_ID) - cpu) / 1e6);
        scanMs.push_back((nowNs(CLOCK_MONOTONIC) - start) / 1e6);
        if (!result.lockReason.isEmpty()) {
            std::fprintf(stderr, "the scan locked: %s\n", qPrintable(result.lockReason));
            return 4;
        }
        last = result.displayIndicator;
        floorMs.push_back(bareSystemCallsMs(true));
        linksMs.push_back(bareSystemCallsMs(false));
    }
    std::printf("{\"processes\": %zu, \"probe_ms\": %.4f, \"scan_ms\": %.4f, \"scan_cpu_ms\": %.4f, "
                "\"floor_ms\": %.4f, \"links_ms\": %.4f, \"restricted\": %lld, \"rounds\": %d}\n",
                seen, median(probeMs), median(scanMs), median(scanCpuMs), median(floorMs), median(linksMs),
                static_cast<long long>(config.restrictedProcesses.size()), rounds);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--spawn") == 0)
        return spawn(std::atoi(argv[2]));
    if (argc != 4 || std::strcmp(argv[1], "--measure") != 0) {
        std::fprintf(stderr, "usage: bench-scan --spawn N | --measure CONFIG ROUNDS\n");
        return 2;
    }
    QApplication app(argc, argv);
    return measure(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
}
