#!/usr/bin/env python3
"""Runs Veltrana's benchmarks against their baselines and writes docs/performance.md.

Started by bench/run.sh after the Release build. Every program run gets a throw-away HOME (settings,
event log, web profile, an NSS store that trusts the test CA), all of them share one Xvfb display
with a window manager and one session bus, and programs that are compared run interleaved
(A B A B ...) so that drift of the machine falls on both sides alike.
"""

import argparse
import datetime
import json
import os
import platform
import queue
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET
from pathlib import Path

CLK_TCK = os.sysconf("SC_CLK_TCK")
IS_ROOT = os.geteuid() == 0
SCREEN = "1920x1080x24"
MIB = 1024 * 1024


def log(message):
    print(f"[bench {time.strftime('%H:%M:%S')}] {message}", flush=True)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


# --- process trees --------------------------------------------------------------------------------


def read_stat(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            data = f.read().decode("latin-1")
    except OSError:
        return None
    fields = data[data.rindex(")") + 2:].split()
    return {
        "ppid": int(fields[1]),
        "session": int(fields[3]),
        "ticks": int(fields[11]) + int(fields[12]) + int(fields[13]) + int(fields[14]),
        "start": int(fields[19]),
    }


def process_tree(root):
    """The root, its descendants, and whatever else runs in the session it leads (a helper that
    detached itself from its parent but kept the session)."""
    stats = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = read_stat(int(entry))
            if stat:
                stats[int(entry)] = stat
    children = {}
    for pid, stat in stats.items():
        children.setdefault(stat["ppid"], []).append(pid)
    found = set()
    todo = [root] + [pid for pid, stat in stats.items() if stat["session"] == root]
    while todo:
        pid = todo.pop()
        if pid in found or pid not in stats:
            continue
        found.add(pid)
        todo.extend(children.get(pid, []))
    return {pid: stats[pid] for pid in found}


def thread_runtime_ns(pid):
    """{(tid, start): ns on CPU} from the scheduler's own counters, far finer than clock ticks."""
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return threads
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                runtime = int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{tid}/stat", "rb") as f:
                data = f.read().decode("latin-1")
            start = int(data[data.rindex(")") + 2:].split()[19])
        except (OSError, ValueError, IndexError):
            continue
        threads[(int(tid), start)] = runtime
    return threads


def tree_cpu_ticks(root):
    """Per process of the tree, keyed by (pid, start) so a reused pid is not mistaken: its clock
    ticks (own time, exited threads and reaped children included) and its live threads' runtimes."""
    return {(pid, s["start"]): (s["ticks"], thread_runtime_ns(pid)) for pid, s in process_tree(root).items()}


def cpu_seconds_between(before, after):
    """CPU seconds the tree used between two readings. The thread counters resolve nanoseconds; the
    tick count (10 ms steps) catches time of threads and children that ended in between."""
    total = 0.0
    for key, (ticks, threads) in after.items():
        old_ticks, old_threads = before.get(key, (0, {}))
        precise = sum(ns - old_threads.get(tid, 0) for tid, ns in threads.items()) / 1e9
        coarse = (ticks - old_ticks) / CLK_TCK
        total += coarse if coarse > precise + 2 / CLK_TCK else precise
    return total


def tree_memory_kib(root):
    """(PSS, RSS) of the whole tree in KiB."""
    pss = rss = 0
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss, rss


PFN_MASK = (1 << 55) - 1


def tree_unique_kib(root):
    """Resident memory of the tree with every physical page counted once, wherever else it is
    mapped: unlike PSS it does not drop when an unrelated program maps the same libraries."""
    pages = set()
    for pid in process_tree(root):
        ranges = []
        try:
            with open(f"/proc/{pid}/smaps") as f:
                current = None
                for line in f:
                    if "-" in line.split(" ", 1)[0] and not line[0].isupper():
                        start, end = line.split(" ", 1)[0].split("-")
                        current = (int(start, 16), int(end, 16))
                    elif line.startswith("Rss:") and current and int(line.split()[1]) > 0:
                        ranges.append(current)
            with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
                for start, end in ranges:
                    pagemap.seek(start // 4096 * 8)
                    entries = memoryview(pagemap.read((end - start) // 4096 * 8)).cast("Q")
                    pages.update(entry & PFN_MASK for entry in entries if entry >> 63)
        except (OSError, ValueError):
            continue
    pages.discard(0)
    # Without the right to read frame numbers every entry reads 0: no figure rather than a wrong one.
    return len(pages) * 4 or None


def stop_tree(process):
    """Ends the process we started and everything it started, by their ids."""
    pids = set(process_tree(process.pid))
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    try:
        process.wait(timeout=8)
    except subprocess.TimeoutExpired:
        pass
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        alive = [pid for pid in pids if read_stat(pid) and not zombie(pid)]
        if not alive:
            break
        time.sleep(0.1)
    for pid in pids | set(process_tree(process.pid)):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    if process.poll() is None:
        process.wait(timeout=10)


def zombie(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            data = f.read().decode("latin-1")
        return data[data.rindex(")") + 2] == "Z"
    except OSError:
        return True


def window_size(pid, env):
    """The largest visible top-level window of the process or its children (veltrana's window
    belongs to its session process), "WxH", or None."""
    if not shutil.which("xdotool"):
        return None
    found = []
    for member in process_tree(pid):
        found += subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(member)], env=env,
                                capture_output=True, text=True).stdout.split()
    best = None
    for window in found:
        shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env,
                               capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in shell.split() if "=" in line)
        try:
            size = (int(values["WIDTH"]), int(values["HEIGHT"]))
        except (KeyError, ValueError):
            continue
        if best is None or size[0] * size[1] > best[0] * best[1]:
            best = size
    return None if best is None else f"{best[0]}x{best[1]}"


# --- the shared display, bus and tracker ----------------------------------------------------------


class Display:
    """Xvfb with openbox and a session bus, for every program run of the benchmark."""

    def __init__(self, root):
        self.root = root
        self.processes = []
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=open(root / "xvfb.log", "w"), stderr=subprocess.STDOUT)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start: " + (root / "xvfb.log").read_text())
                number += chunk
        self.display = ":" + number.decode().strip()
        self.processes.append(self.xvfb)
        env = dict(os.environ, DISPLAY=self.display, HOME=str(root))
        self.bus_address = f"unix:path={root}/bus"
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={self.bus_address}"],
            env=env, stdout=subprocess.DEVNULL, stderr=open(root / "dbus.log", "w"))
        self.processes.append(self.bus)
        self.wm = subprocess.Popen(["openbox"], env=dict(env, DBUS_SESSION_BUS_ADDRESS=self.bus_address),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(self.wm)
        time.sleep(0.5)

    def stop(self):
        for process in reversed(self.processes):
            stop_tree(process)


class Tracker:
    """bench-beacon-tracker: the demo tracker that reports when an onload beacon arrives."""

    def __init__(self, binary, certs, root):
        self.process = subprocess.Popen(
            [str(binary), str(certs / "server.pem"), str(certs / "server.key")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(root / "tracker.log", "w"),
            text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = self._next(30)
        if not first.startswith("port "):
            raise RuntimeError(f"tracker did not start: {first}")
        self.port = int(first.split()[1])
        self.base = f"https://localhost:{self.port}"

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())
        self.lines.put("")

    def _next(self, timeout):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return ""

    def arm(self):
        while not self.lines.empty():
            self.lines.get_nowait()
        self.process.stdin.write("arm\n")
        self.process.stdin.flush()

    def wait_load(self, timeout, program):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self._next(0.5)
            if line.startswith("load "):
                return int(line.split()[1])
            if program.poll() is not None:
                raise RuntimeError(f"the program ended with {program.returncode} before the page loaded")
        raise RuntimeError(f"no onload beacon within {timeout} s")

    def set(self, key, value):
        self.process.stdin.write(f"set {key} {value}\n")
        self.process.stdin.flush()
        if self._next(30) != "ok":
            raise RuntimeError(f"tracker refused set {key}")

    def unset(self, key):
        self.process.stdin.write(f"unset {key}\n")
        self.process.stdin.flush()
        if self._next(30) != "ok":
            raise RuntimeError(f"tracker refused unset {key}")

    def stop(self):
        stop_tree(self.process)


class StaticServer:
    """bench/static_server.py: the files of one directory over HTTPS on a free loopback port."""

    def __init__(self, directory, certs):
        self.directory = directory
        directory.mkdir(parents=True, exist_ok=True)
        port_file = directory.parent / "static.port"
        port_file.unlink(missing_ok=True)
        self.process = subprocess.Popen(
            [sys.executable, str(Path(__file__).with_name("static_server.py")), str(directory),
             str(certs / "server.pem"), str(certs / "server.key"), str(port_file)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not port_file.exists():
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("the static HTTPS server did not start")
            time.sleep(0.05)
        self.base = f"https://localhost:{port_file.read_text().strip()}"

    def stop(self):
        stop_tree(self.process)
        shutil.rmtree(self.directory, ignore_errors=True)


# --- one benchmark session ------------------------------------------------------------------------


class Session:
    def __init__(self, args):
        self.args = args
        self.build = Path(args.build).resolve()
        self.source = Path(args.source).resolve()
        self.veltrana = self.build / "veltrana" / "bin" / "veltrana"
        self.minimal = self.build / "bin" / "bench-minimal-view"
        self.chromium = None if args.no_chromium else shutil.which("chromium")
        self.root = Path(tempfile.mkdtemp(prefix="veltrana-bench."))
        self.certs = self.root / "certs"
        subprocess.run([str(self.source / "tools/demo-tracker/make-certs.sh"), str(self.certs)], check=True)
        self.homes = 0
        self.display = Display(self.root)
        self.tracker = Tracker(self.build / "bin" / "bench-beacon-tracker", self.certs, self.root)
        log(f"display {self.display.display}, tracker {self.tracker.base}, work dir {self.root}")

    def close(self):
        self.tracker.stop()
        self.display.stop()
        if not self.args.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def fresh_home(self, name):
        """A throw-away HOME with XDG directories and an NSS store that trusts the test CA."""
        self.homes += 1
        base = self.root / f"run-{self.homes:03d}-{name}"
        home = base / "home"
        dirs = {"XDG_CONFIG_HOME": home / ".config", "XDG_DATA_HOME": home / ".local/share",
                "XDG_CACHE_HOME": home / ".cache", "XDG_RUNTIME_DIR": base / "run", "TMPDIR": base / "tmp"}
        for path in dirs.values():
            path.mkdir(parents=True)
        os.chmod(dirs["XDG_RUNTIME_DIR"], 0o700)
        nss = home / ".pki/nssdb"
        nss.mkdir(parents=True)
        subprocess.run(["certutil", "-d", f"sql:{nss}", "-N", "--empty-password"], check=True)
        subprocess.run(["certutil", "-d", f"sql:{nss}", "-A", "-n", "Veltrana test CA", "-t", "C,,",
                        "-i", str(self.certs / "ca.pem")], check=True)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("SSH_", "QT_", "QTWEBENGINE_", "XRDP", "WAYLAND", "XAUTHORITY", "DBUS_"))}
        env.update({k: str(v) for k, v in dirs.items()})
        env.update(HOME=str(home), DISPLAY=self.display.display,
                   DBUS_SESSION_BUS_ADDRESS=self.display.bus_address, NO_AT_BRIDGE="1")
        if IS_ROOT:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        return base, home, env

    def veltrana_config(self, home):
        base = self.tracker.base
        config = {
            "startUrl": base + "/",
            "allowedHosts": ["localhost"],
            "trustedCaCertificates": [str(self.certs / "ca.pem")],
            "requireSingleMonitor": True,
            "rejectVirtualMachine": False,
            "checkHypervisor": False,
            "checkMacAddress": False,
            "checkDisplayIntegrity": False,
            "checkForUpdates": False,
            "updateCheckUrl": base + "/veltrana/version.json",
            "focusSessionEndpoint": base + "/actions/focus-sessions",
            "examStatusUrl": base + "/actions/exam-status",
            "focusPlaylistUrl": base + "/playlist/focus",
            "leetCodeBaseUrl": base,
            "chatGptBaseUrl": base + "/chatgpt",
            "enableWatermark": True,
            "enablePomodoro": True,
        }
        path = home / "security.json"
        path.write_text(json.dumps(config, indent=2))
        return path

    def command(self, kind, home):
        url = self.tracker.base + "/"
        if kind in ("veltrana", "veltrana-gl", "phases"):
            binary = self.build / "bin" / "bench-startup-phases" if kind == "phases" else self.veltrana
            return [str(binary), "--candidate", "bench-candidate", "--config", str(self.veltrana_config(home))]
        if kind in ("minimal", "minimal-sw"):
            return [str(self.minimal), url]
        flags = ["--kiosk", "--no-first-run", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={home / 'chromium-profile'}"]
        if IS_ROOT:
            flags.append("--no-sandbox")
        return [self.chromium] + flags + [url]

    def run_program(self, kind, settle, cpu_window, idle_total, sample_every):
        """Start-up to the onload beacon, PSS after load, idle CPU over `cpu_window` seconds, and with
        `idle_total` PSS samples until that many seconds after the load."""
        base, home, env = self.fresh_home(kind)
        if kind == "veltrana-gl":
            # What the OpenGL scene graph costs where the program would choose the software one:
            # every frame recomposites the whole window through the GL rasteriser.
            env["QSG_RHI_BACKEND"] = "opengl"
        if kind == "minimal-sw":
            # The baseline on the same rendering path as Veltrana on this display.
            env["QT_QUICK_BACKEND"] = "software"
        command = self.command(kind, home)
        output = open(base / "program.log", "w")
        self.tracker.arm()
        started = time.monotonic_ns()
        program = subprocess.Popen(command, env=env, stdout=output, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            loaded_ns = self.tracker.wait_load(90, program)
            loaded = loaded_ns / 1e9
            result = {"startup": (loaded_ns - started) / 1e9}
            if kind == "phases":
                output.flush()
                result["phases"] = {}
                for line in (base / "program.log").read_text(errors="replace").splitlines():
                    words = line.split()
                    if len(words) == 3 and words[0] == "phase":
                        result["phases"].setdefault(words[1], (int(words[2]) - started) / 1e9)
                result["phases"]["beacon"] = result["startup"]

            def sleep_until(offset):
                remaining = loaded + offset - time.monotonic()
                if remaining > 0:
                    time.sleep(remaining)
                if program.poll() is not None:
                    raise RuntimeError(f"{kind} ended with {program.returncode} while idle")

            sleep_until(settle)
            result["pss_load"], result["rss_load"] = tree_memory_kib(program.pid)
            result["unique_load"] = tree_unique_kib(program.pid)
            result["window"] = window_size(program.pid, env)
            result["processes"] = len(process_tree(program.pid))
            before, t0 = tree_cpu_ticks(program.pid), time.monotonic()
            sleep_until(settle + cpu_window)
            after, t1 = tree_cpu_ticks(program.pid), time.monotonic()
            result["idle_cpu"] = cpu_seconds_between(before, after) * cpu_window / (t1 - t0)
            if idle_total:
                samples = [(settle, result["pss_load"])]
                offset = settle
                while offset < idle_total:
                    offset = min(offset + sample_every, idle_total)
                    sleep_until(offset)
                    samples.append((offset, tree_memory_kib(program.pid)[0]))
                result["pss_samples"] = samples
                result["pss_end"] = samples[-1][1]
                result["unique_end"] = tree_unique_kib(program.pid)
            return result
        except Exception as error:
            tail = (base / "program.log").read_text(errors="replace")[-3000:]
            raise RuntimeError(f"{kind}: {error}\n--- its output ---\n{tail}") from error
        finally:
            stop_tree(program)
            output.close()
            if not self.args.keep:
                shutil.rmtree(base, ignore_errors=True)

    # --- update download ---

    def describe_update(self):
        out = subprocess.run(["curl", "-sS", "--fail", "--cacert", str(self.certs / "ca.pem"),
                              self.tracker.base + "/veltrana/version.json"],
                             check=True, capture_output=True, text=True, timeout=300).stdout
        return json.loads(out)

    def download_ours(self):
        base, home, env = self.fresh_home("download")
        started = time.monotonic()
        program = subprocess.Popen(
            [str(self.build / "bin" / "bench-download"), str(self.certs / "ca.pem"), self.tracker.base,
             env["TMPDIR"]], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = program.stdout.read()
        err = program.stderr.read()
        _, status, usage = os.wait4(program.pid, 0)
        program.returncode = os.waitstatus_to_exitcode(status)
        wall = time.monotonic() - started
        shutil.rmtree(base, ignore_errors=True)
        if program.returncode != 0:
            raise RuntimeError(f"bench-download failed: {out.decode()} {err.decode()}")
        result = json.loads(out)
        return {"seconds": result["seconds"], "wall": wall, "bytes": result["bytes"],
                "sha256": result["sha256"], "peak_kib": usage.ru_maxrss}

    def download_curl(self, url):
        started = time.monotonic()
        curl = subprocess.Popen(["curl", "-sS", "--fail", "--cacert", str(self.certs / "ca.pem"), url],
                                stdout=subprocess.PIPE)
        hasher = subprocess.Popen(["sha256sum"], stdin=curl.stdout, stdout=subprocess.PIPE)
        curl.stdout.close()
        out = hasher.stdout.read().decode()
        peaks = []
        for process in (curl, hasher):
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            peaks.append(usage.ru_maxrss)
        wall = time.monotonic() - started
        if curl.returncode != 0 or hasher.returncode != 0:
            raise RuntimeError("curl | sha256sum failed")
        return {"seconds": wall, "sha256": out.split()[0], "peak_kib": sum(peaks),
                "peak_curl_kib": peaks[0], "peak_sha256sum_kib": peaks[1]}

    def downloads(self, rounds):
        """Each size served twice: by the demo tracker itself, and as a file by a static HTTPS server
        fast enough not to be what limits either client."""
        results = {}
        for size_mib, count in ((128, max(2, rounds - 2)), (512, rounds)):
            self.tracker.set("installerPadding", size_mib * MIB)
            self.tracker.unset("updateUrl")
            info = self.describe_update()
            for server in ("tracker", "static"):
                static = None
                if server == "static":
                    static = StaticServer(self.root / "static", self.certs)
                    name = f"installer-{size_mib}.bin"
                    subprocess.run(["curl", "-sS", "--fail", "--cacert", str(self.certs / "ca.pem"), "-o",
                                    str(static.directory / name), info["url"]], check=True, timeout=600)
                    self.tracker.set("updateUrl", f"{static.base}/{name}")
                try:
                    url = self.describe_update()["url"]
                    entry = {"expected": info["sha256"], "url": url, "ours": [], "curl": []}
                    for index, order in interleaved(["ours", "curl"], count):
                        for kind in order:
                            result = self.download_ours() if kind == "ours" else self.download_curl(url)
                            if result["sha256"] != info["sha256"]:
                                raise RuntimeError(f"{kind} computed {result['sha256']}, expected {info['sha256']}")
                            log(f"download {size_mib} MiB from the {server} server, {kind}: {result['seconds']:.2f} s, "
                                f"peak {result['peak_kib'] / 1024:.1f} MiB")
                            entry[kind].append(result)
                    entry["bytes"] = entry["ours"][0]["bytes"]
                    results[f"{server}-{size_mib}"] = entry
                finally:
                    if static:
                        static.stop()
                        self.tracker.unset("updateUrl")
        self.tracker.set("installerPadding", 0)
        return results

    # --- in-process figures ---

    def micro(self):
        base, home, env = self.fresh_home("micro")
        env["BENCH_CERTS"] = str(self.certs)
        xml = base / "micro.xml"
        run = subprocess.run([str(self.build / "bin" / "bench-micro"), "-o", f"{xml},xml", "-o", "-,txt"],
                             env=env, capture_output=True, text=True, timeout=1800)
        if run.returncode != 0:
            raise RuntimeError("bench-micro failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
        results = {}
        for function in ET.parse(xml).getroot().iter("TestFunction"):
            for benchmark in function.iter("BenchmarkResult"):
                value = float(benchmark.get("value"))
                if benchmark.get("metric") == "WalltimeNanoseconds":
                    value /= 1e6
                results[f"{function.get('name')}/{benchmark.get('tag')}"] = value
        config = re.search(r"Qt (\d+\.\d+\.\d+)", run.stdout)
        shutil.rmtree(base, ignore_errors=True)
        return results, (config.group(1) if config else None)


# --- the whole run --------------------------------------------------------------------------------


def interleaved(kinds, rounds):
    for index in range(rounds):
        yield index, (kinds if index % 2 == 0 else list(reversed(kinds)))


def run_all(args):
    quick = args.quick
    plan = {
        "rounds": args.rounds or (3 if quick else 5),
        "settle": 5,
        "cpu_window": args.idle_window or (20 if quick else 60),
        "long_rounds": args.long_rounds if args.long_rounds is not None else (1 if quick else 2),
        "long_seconds": 120 if quick else 600,
        "sample_every": 30 if quick else 60,
        "download_rounds": 2 if quick else 5,
        "micro_rounds": 1 if quick else 3,
        "parts": args.parts.split(","),
        "quick": quick,
    }
    session = Session(args)
    data = {"plan": plan, "short": {}, "phases": [], "long": {}, "download": {}, "micro": [], "errors": []}
    try:
        kinds = ["veltrana", "minimal"] + (["chromium"] if session.chromium else [])
        if not args.no_what_if:
            kinds += ["veltrana-gl", "minimal-sw"]
        if args.kinds:
            kinds = [kind for kind in args.kinds.split(",") if kind]
        data["kinds"] = kinds
        if "short" in plan["parts"]:
            for index, order in interleaved(kinds, plan["rounds"]):
                for kind in order:
                    log(f"round {index + 1}/{plan['rounds']}: {kind}")
                    result = session.run_program(kind, plan["settle"], plan["cpu_window"], 0, 0)
                    log(f"  start-up {result['startup']:.3f} s, PSS {result['pss_load'] / 1024:.1f} MiB, "
                        f"idle CPU {result['idle_cpu']:.3f} s")
                    data["short"].setdefault(kind, []).append(result)
        if "phases" in plan["parts"]:
            for index in range(plan["rounds"]):
                log(f"start-up phases {index + 1}/{plan['rounds']}")
                result = session.run_program("phases", 1, 1, 0, 0)
                data["phases"].append(result["phases"])
        if "long" in plan["parts"]:
            for index, order in interleaved(["veltrana", "minimal"], plan["long_rounds"]):
                for kind in order:
                    log(f"memory run {index + 1}/{plan['long_rounds']}: {kind}, {plan['long_seconds']} s idle")
                    result = session.run_program(kind, plan["settle"], plan["cpu_window"], plan["long_seconds"],
                                                 plan["sample_every"])
                    log(f"  PSS {result['pss_load'] / 1024:.1f} -> {result['pss_end'] / 1024:.1f} MiB")
                    data["long"].setdefault(kind, []).append(result)
        if "download" in plan["parts"]:
            data["download"] = session.downloads(plan["download_rounds"])
        if "micro" in plan["parts"]:
            for index in range(plan["micro_rounds"]):
                log(f"in-process figures {index + 1}/{plan['micro_rounds']}")
                results, qt = session.micro()
                data["micro"].append(results)
                data["qt_micro"] = qt
    finally:
        session.close()
    return data


# --- machine --------------------------------------------------------------------------------------


def machine_info():
    info = {"cores": os.cpu_count(), "cpu": "unknown", "kernel": platform.release()}
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                info["cpu"] = line.split(":", 1)[1].strip()
                break
        for line in open("/proc/meminfo"):
            if line.startswith("MemTotal:"):
                info["memory_gib"] = int(line.split()[1]) / 1024 / 1024
    except OSError:
        pass
    try:
        info["qt"] = subprocess.run(["qtpaths6", "--qt-version"], capture_output=True, text=True).stdout.strip()
    except OSError:
        info["qt"] = None
    try:
        virt = subprocess.run(["systemd-detect-virt"], capture_output=True, text=True).stdout.strip()
        info["virtualization"] = virt or "none"
    except OSError:
        info["virtualization"] = "unknown"
    try:
        lscpu = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        vendor = re.search(r"Hypervisor vendor:\s*(.+)", lscpu)
        if vendor:
            info["virtualization"] += f", hypervisor {vendor.group(1).strip()}"
    except OSError:
        pass
    chromium = shutil.which("chromium")
    if chromium:
        out = subprocess.run([chromium, "--version"], capture_output=True, text=True).stdout.strip()
        info["chromium"] = out
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libqt6webenginecore6"],
                             capture_output=True, text=True).stdout.strip()
        info["webengine"] = out
    except OSError:
        pass
    return info


# --- the report -----------------------------------------------------------------------------------


def fmt(value, unit="", digits=3):
    if value is None:
        return "—"
    if abs(value) >= 100:
        text = f"{value:.0f}"
    elif abs(value) >= 10:
        text = f"{value:.1f}"
    else:
        text = f"{value:.{digits}g}" if abs(value) < 1 else f"{value:.2f}"
    return f"{text} {unit}".strip()


def ratio_text(value):
    return "—" if value is None else f"{value:.2f}×"


def paired_ratio(ours, base):
    """Median of the per-round ratios (each pair ran next to each other)."""
    pairs = [a / b for a, b in zip(ours, base) if a is not None and b]
    return median(pairs)


def verdict(ratio, limit, higher_is_better=False):
    if ratio is None:
        return "not measured"
    met = ratio >= limit if higher_is_better else ratio <= limit
    return "**met**" if met else "**not met**"


def spread(values, scale=1.0, unit=""):
    values = [v * scale for v in values if v is not None]
    if not values:
        return "—"
    return f"{fmt(min(values))}–{fmt(max(values), unit)}"


def write_report(data, machine, path, started, finished):
    plan = data["plan"]
    lines = []
    add = lines.append
    add("# Performance")
    add("")
    add("Generated by `bench/run.sh`" + (" --quick" if plan["quick"] else "") +
        f" on {finished:%Y-%m-%d %H:%M} UTC ({(finished - started).total_seconds() / 60:.0f} min). "
        "Do not edit by hand; run the command again.")
    add("")
    add("## Machine")
    add("")
    add("| | |")
    add("|---|---|")
    add(f"| CPU | {machine['cpu']} |")
    add(f"| Cores | {machine['cores']} |")
    add(f"| Memory | {machine.get('memory_gib', 0):.0f} GiB |")
    add(f"| Virtualization | {machine.get('virtualization')} |")
    add(f"| Kernel | {machine['kernel']} |")
    add(f"| Qt | {machine.get('qt') or data.get('qt_micro')} (Qt WebEngine {machine.get('webengine', '?')}) |")
    add(f"| Chromium | {machine.get('chromium', 'not installed')} |")
    add(f"| Display | Xvfb {SCREEN} with openbox, software rendering |")
    add("")

    short = data["short"]
    longs = data["long"]
    v, m, c = short.get("veltrana", []), short.get("minimal", []), short.get("chromium", [])

    def col(runs, key, scale=1.0):
        return [r[key] * scale if r.get(key) is not None else None for r in runs]

    summary = []
    idle_rows = []
    if v and m:
        summary.append(("Start-up to the page's onload beacon", median(col(v, "startup")), median(col(m, "startup")),
                        "s", paired_ratio(col(v, "startup"), col(m, "startup")), "≤ 1.10×", 1.10, False))
        summary.append((f"Idle CPU, whole process tree, {plan['cpu_window']} s", median(col(v, "idle_cpu")),
                        median(col(m, "idle_cpu")), "s",
                        paired_ratio(col(v, "idle_cpu"), col(m, "idle_cpu")), "≤ 1.3×", 1.3, False))
        summary.append(("PSS of the process tree after load", median(col(v, "pss_load", 1 / 1024)),
                        median(col(m, "pss_load", 1 / 1024)), "MiB",
                        paired_ratio(col(v, "pss_load"), col(m, "pss_load")), "≤ 1.15×", 1.15, False))
    sw = short.get("minimal-sw", [])
    if v and sw:
        # The same goals against the baseline on the scene graph Veltrana picks on this display, so
        # that the choice of renderer does not hide an overhead of Veltrana's own.
        summary.append(("Start-up, against the minimal view on the same scene graph", median(col(v, "startup")),
                        median(col(sw, "startup")), "s", paired_ratio(col(v, "startup"), col(sw, "startup")),
                        "≤ 1.10×", 1.10, False))
        summary.append((f"Idle CPU, {plan['cpu_window']} s, against the minimal view on the same scene graph",
                        median(col(v, "idle_cpu")), median(col(sw, "idle_cpu")), "s",
                        paired_ratio(col(v, "idle_cpu"), col(sw, "idle_cpu")), "≤ 1.3×", 1.3, False))
        summary.append(("PSS after load, against the minimal view on the same scene graph",
                        median(col(v, "pss_load", 1 / 1024)), median(col(sw, "pss_load", 1 / 1024)), "MiB",
                        paired_ratio(col(v, "pss_load"), col(sw, "pss_load")), "≤ 1.15×", 1.15, False))
    if v:
        # What a still session costs each second with both clocks running: below Chromium's own kiosk
        # mode on the same page, and at most 4 ms.
        per_second = [r["idle_cpu"] * 1000 / plan["cpu_window"] for r in v if r.get("idle_cpu") is not None]
        kiosk = [r["idle_cpu"] * 1000 / plan["cpu_window"] for r in c if r.get("idle_cpu") is not None]
        ours_ms = median(per_second)
        kiosk_ms = median(kiosk) if kiosk else None
        limit_ms = min(4.0, kiosk_ms) if kiosk_ms is not None else 4.0
        idle_rows.append((ours_ms, kiosk_ms, limit_ms))
    lv, lm = longs.get("veltrana", []), longs.get("minimal", [])
    growth_v = growth_m = None
    if lv and lm:
        summary.append((f"PSS after {plan['long_seconds'] // 60} min idle", median(col(lv, "pss_end", 1 / 1024)),
                        median(col(lm, "pss_end", 1 / 1024)), "MiB",
                        paired_ratio(col(lv, "pss_end"), col(lm, "pss_end")), "≤ 1.15×", 1.15, False))
        growth_v = median([(r["pss_end"] - r["pss_load"]) / 1024 for r in lv])
        growth_m = median([(r["pss_end"] - r["pss_load"]) / 1024 for r in lm])
    download = data["download"]
    big = download.get("static-512")
    small = download.get("static-128")
    if big:
        ours = [big["bytes"] / r["seconds"] / MIB for r in big["ours"]]
        theirs = [big["bytes"] / r["seconds"] / MIB for r in big["curl"]]
        summary.append(("Update: download + SHA-256 of 512 MiB, loopback HTTPS", median(ours), median(theirs),
                        "MiB/s", paired_ratio(ours, theirs), "≥ 0.8×", 0.8, True))

    add("## Goals")
    add("")
    add("Each figure is the median of its runs; the ratio is the median of the ratios of runs made next to "
        "each other (Veltrana, then its baseline, then the other way round), so drift of the machine falls "
        "on both sides alike.")
    add("")
    add("| Figure | Veltrana | Baseline | Ratio | Goal | Result |")
    add("|---|---|---|---|---|---|")
    baseline_name = {"MiB/s": "curl \\| sha256sum"}
    for name, ours, base, unit, ratio, goal, limit, higher in summary:
        label = baseline_name.get(unit, "minimal view")
        if "same scene graph" in name:
            label = "minimal view, software scene graph"
        add(f"| {name} | {fmt(ours, unit)} | {fmt(base, unit)} ({label}) | {ratio_text(ratio)} | {goal} | "
            f"{verdict(ratio, limit, higher)} |")
    for ours_ms, kiosk_ms, limit_ms in idle_rows:
        kiosk_text = f"{kiosk_ms:.2f} ms (Chromium --kiosk)" if kiosk_ms is not None else "— (no Chromium)"
        met = ours_ms is not None and ours_ms <= limit_ms
        add(f"| Idle CPU per second, watermark and focus timer on (still page, software rendering) | "
            f"{ours_ms:.2f} ms | {kiosk_text} | — | ≤ 4 ms and below Chromium --kiosk | "
            f"{'**met**' if met else '**not met**'} |")
    if growth_v is not None:
        met = growth_v <= max(growth_m, 0) + 1.0
        add(f"| PSS growth over {plan['long_seconds'] // 60} min idle | {growth_v:+.1f} MiB | {growth_m:+.1f} MiB "
            f"(minimal view) | — | no growth (≤ the baseline's + 1 MiB) | {'**met**' if met else '**not met**'} |")
    if v and m and median(col(m, "idle_cpu")) is not None and median(col(m, "idle_cpu")) < 0.001 * plan["cpu_window"]:
        summary_note = (f"The minimal view used {median(col(m, 'idle_cpu')) * 1000 / plan['cpu_window']:.3f} ms of CPU per "
                        "second idle: with a still page it draws no frame at all. Veltrana must draw one frame a "
                        "second, since the watermark shows the time to the second and the focus badge counts down "
                        "(both clocks share that frame), so against a baseline that draws nothing the ratio is "
                        "large whatever a frame costs. What one frame of Veltrana's window costs, and what it cost "
                        "with the OpenGL scene graph, is under In-process figures and in the what-if rows below.")
    else:
        summary_note = None
    if small and big:
        p128 = median([r["peak_kib"] / 1024 for r in small["ours"]])
        p512 = median([r["peak_kib"] / 1024 for r in big["ours"]])
        met = abs(p512 - p128) <= max(4.0, 0.05 * p128)
        add(f"| Update: peak memory, 128 MiB vs 512 MiB | {fmt(p128, 'MiB')} / {fmt(p512, 'MiB')} | "
            f"{fmt(median([r['peak_kib'] / 1024 for r in small['curl']]), 'MiB')} / "
            f"{fmt(median([r['peak_kib'] / 1024 for r in big['curl']]), 'MiB')} (curl + sha256sum) | — | "
            f"the same for both sizes (± 5 %) | {'**met**' if met else '**not met**'} |")
    add("")
    if summary_note:
        add(summary_note)
        add("")

    if v:
        add("## Start-up, idle cost and memory")
        add("")
        add(f"{plan['rounds']} interleaved rounds. Start-up runs from the process start to the moment the demo "
            "tracker receives the first page's `onload` beacon (`/beacon?event=load`). After "
            f"{plan['settle']} s the PSS of the whole process tree is read (`/proc/*/smaps_rollup`), then the CPU "
            f"time of the tree (user + system, children included) over {plan['cpu_window']} s with the page "
            "idle. Veltrana runs with the watermark and the focus timer on at their default intervals "
            "(watermark 1000 ms, focus tick 1000 ms, toolbar poll 150 ms, scan 2000 ms).")
        add("")
        add("| Program | Start-up (s) | Idle CPU (s) | Idle CPU per second | PSS after load (MiB) "
            "| Tree resident, each page once (MiB) | Processes |")
        add("|---|---|---|---|---|---|---|")
        names = {"veltrana": "Veltrana", "minimal": "Minimal QtWebEngine view", "chromium": "Chromium --kiosk",
                 "veltrana-gl": "Veltrana, OpenGL scene graph forced, `QSG_RHI_BACKEND=opengl` (what-if)",
                 "minimal-sw": "Minimal view, software scene graph, `QT_QUICK_BACKEND=software`"}
        for kind in data.get("kinds", []):
            runs = short.get(kind, [])
            if not runs:
                continue
            add(f"| {names[kind]} | {fmt(median(col(runs, 'startup')))} ({spread(col(runs, 'startup'))}) | "
                f"{fmt(median(col(runs, 'idle_cpu')))} ({spread(col(runs, 'idle_cpu'))}) | "
                f"{fmt(median(col(runs, 'idle_cpu', 1000 / plan['cpu_window'])), 'ms')} | "
                f"{fmt(median(col(runs, 'pss_load', 1 / 1024)))} ({spread(col(runs, 'pss_load', 1 / 1024))}) | "
                f"{fmt(median(col(runs, 'unique_load', 1 / 1024)))} | {median(col(runs, 'processes')):.0f} |")
        add("")
        add("Medians, with the range over the rounds in brackets. PSS shares each library page among all "
            "processes on the machine that map it, so it drops while unrelated programs using the same "
            "libraries run; the tree's resident pages counted once (from `/proc/*/pagemap`) do not.")
        pairs = [("Veltrana / minimal view", v, m), ("Veltrana / Chromium kiosk", v, c),
                 ("Minimal view / Chromium kiosk", m, c),
                 ("Veltrana / minimal view with the software scene graph", v, short.get("minimal-sw", [])),
                 ("Minimal view with the software scene graph / minimal view", short.get("minimal-sw", []), m),
                 ("Veltrana with the OpenGL scene graph forced / minimal view", short.get("veltrana-gl", []), m)]
        pairs = [(label, a, b) for label, a, b in pairs if a and b]
        if pairs:
            add("")
            add("| Ratio (paired by round) | Start-up | Idle CPU | PSS after load | Resident, each page once |")
            add("|---|---|---|---|---|")
            for label, a, b in pairs:
                add(f"| {label} | {ratio_text(paired_ratio(col(a, 'startup'), col(b, 'startup')))} | "
                    f"{ratio_text(paired_ratio(col(a, 'idle_cpu'), col(b, 'idle_cpu')))} | "
                    f"{ratio_text(paired_ratio(col(a, 'pss_load'), col(b, 'pss_load')))} | "
                    f"{ratio_text(paired_ratio(col(a, 'unique_load'), col(b, 'unique_load')))} |")
        add("")

    if data["phases"]:
        add("### Where Veltrana's start-up goes")
        add("")
        add("`bench-startup-phases` is the program's entry point with a clock after each step (same "
            f"configuration, {len(data['phases'])} runs, medians, seconds from the process start).")
        add("")
        add("| Step done | At | Step took |")
        add("|---|---|---|")
        labels = [("main", "process loaded, `main` entered"), ("application", "`QApplication` created"),
                  ("config", "configuration loaded"), ("renderer", "scene graph chosen (the test CA is read beside it)"),
                  ("trust", "test CA read (added to the TLS configuration at the first request)"),
                  ("window", "`MainWindow` constructed"), ("session", "`startSecureSession` returned"),
                  ("loadStarted", "page load started"), ("loadFinished", "page load finished"),
                  ("beacon", "onload beacon at the tracker")]
        previous = 0.0
        for key, label in labels:
            at = median([run.get(key) for run in data["phases"]])
            if at is None:
                continue
            add(f"| {label} | {at:.3f} s | {at - previous:.3f} s |")
            previous = at
        add("")

    sizes = sorted({r.get("window") or "unknown" for runs in list(short.values()) + list(longs.values()) for r in runs})
    if sizes and sizes != [SCREEN.rsplit("x", 1)[0]]:
        add(f"Window sizes seen: {', '.join(sizes)} (every program should have filled the {SCREEN.rsplit('x', 1)[0]} "
            "screen; a run that did not is not comparable).")
        add("")

    if lv or lm:
        add(f"## Memory over {plan['long_seconds'] // 60} minutes idle")
        add("")
        add(f"{plan['long_rounds']} interleaved round(s); PSS of the whole tree every {plan['sample_every']} s "
            "(MiB, median over the rounds).")
        add("")
        offsets = [offset for offset, _ in (lv or lm)[0]["pss_samples"]]
        add("| Program | " + " | ".join(f"{o / 60:.1f} min" for o in offsets) + " | Growth |")
        add("|---|" + "---|" * (len(offsets) + 1))
        for kind, runs in (("Veltrana", lv), ("Minimal view", lm)):
            if not runs:
                continue
            cells = [fmt(median([r["pss_samples"][i][1] / 1024 for r in runs])) for i in range(len(offsets))]
            growth = median([(r["pss_end"] - r["pss_load"]) / 1024 for r in runs])
            unique = median([(r["unique_end"] - r["unique_load"]) / 1024 for r in runs if r.get("unique_end") and r.get("unique_load")])
            add(f"| {kind} | " + " | ".join(cells) + f" | {growth:+.1f} MiB (each page once: "
                f"{fmt(unique, 'MiB') if unique is not None else '—'}) |")
        add("")

    if download:
        add("## Update download")
        add("")
        add("Veltrana's side is `InstallerDownload` run by `bench-download` (the file written to disk chunk by "
            "chunk, hashed with `Sha256` on libcrypto, verified), timed from opening the target to the verdict; "
            "the baseline is `curl URL | sha256sum`, timed from its start to the digest. Both digests are checked "
            "against the update description. The installer is served twice over loopback HTTPS: by the demo "
            "tracker (one Qt thread that also encrypts), and as a file by a static HTTPS server (`bench/static_server.py`), fast "
            "enough that neither client waits for it; the goal is judged on the second.")
        add("")
        add("| Server | Size | Veltrana (MiB/s) | curl \\| sha256sum (MiB/s) | Ratio | Peak RSS Veltrana | "
            "Peak RSS curl + sha256sum | Runs |")
        add("|---|---|---|---|---|---|---|---|")
        for server, label in (("static", "static server"), ("tracker", "demo tracker")):
            for size in ("128", "512"):
                entry = download.get(f"{server}-{size}")
                if not entry:
                    continue
                ours = [entry["bytes"] / r["seconds"] / MIB for r in entry["ours"]]
                theirs = [entry["bytes"] / r["seconds"] / MIB for r in entry["curl"]]
                add(f"| {label} | {size} MiB | {fmt(median(ours))} | {fmt(median(theirs))} | "
                    f"{ratio_text(paired_ratio(ours, theirs))} | "
                    f"{fmt(median([r['peak_kib'] / 1024 for r in entry['ours']]), 'MiB')} | "
                    f"{fmt(median([r['peak_kib'] / 1024 for r in entry['curl']]), 'MiB')} | {len(entry['ours'])} |")
        add("")

    micro = data["micro"]
    if micro:
        def mv(key):
            return median([run.get(key) for run in micro])

        add("## In-process figures")
        add("")
        add(f"`bench-micro` (Qt Test, `QBENCHMARK`), {len(micro)} run(s), median of the runs; under the same Xvfb "
            "display with the xcb platform. The reference column is the floor or the budget the figure is "
            "judged against.")
        add("")
        add("| Figure | Time | Reference | Ratio / share |")
        add("|---|---|---|---|")

        def row(name, key, ref_name=None, ref_key=None, ref_value=None, unit="ms"):
            value = mv(key)
            ref = mv(ref_key) if ref_key else ref_value
            share = "—"
            if value is not None and ref:
                share = f"{value / ref:.2f}×" if ref_key else f"{100 * value / ref:.2f} %"
            ref_text = "—" if ref is None else f"{ref_name}: {fmt(ref, unit)}"
            add(f"| {name} | {fmt(value, unit)} | {ref_text} | {share} |")

        row("Watermark paint, 1920 × 1080", "watermarkPaint/1920x1080", "refresh interval", ref_value=1000.0)
        row("Watermark paint, 3840 × 2160", "watermarkPaint/3840x2160", "refresh interval", ref_value=1000.0)
        row("&nbsp;&nbsp;before: each copy laid out again (`drawText`), 1920 × 1080",
            "watermarkPaintPerCopy/1920x1080", "today's paint", "watermarkPaint/1920x1080")
        row("&nbsp;&nbsp;before: the same at 3840 × 2160", "watermarkPaintPerCopy/3840x2160", "today's paint",
            "watermarkPaint/3840x2160")
        row("Focus badge paint (whole overlay, 1920 × 1080)", "focusBadgePaint/", "tick interval", ref_value=1000.0)
        row("Environment scan, all nine probes", "environmentScanAllProbes/", "scan interval", ref_value=2000.0)
        row("Periodic scan as the idle run configures it", "periodicScanAsConfigured/", "scan interval",
            ref_value=2000.0)
        for probe in ("screenCount", "isRemoteSession", "virtualMachineIndicator", "isDebuggerAttached",
                      "processes", "windows", "hypervisorIndicator", "virtualAdapterIndicator",
                      "displayIntegrityIndicator"):
            row(f"&nbsp;&nbsp;probe `{probe}`", f"environmentProbe/{probe}", "scan interval", ref_value=2000.0)
        row("`SecurityEventLog::logEvent` with its flush", "logEvent/", "the line's bare `write(2)`",
            "logLineRawWrite/")
        row("Problem list parse, 4,000 entries", "problemListParse/", "`QJsonDocument::fromJson` alone",
            "problemListJsonOnly/")
        for query in ("s", "palindromic su", "zzzz", "3999"):
            row(f"Filter pass per keystroke, “{query}”", f"problemFilter/{query}", "frame", ref_value=1000 / 60)
        for query in ("s", "palindromic su", "zzzz", "3999"):
            row(f"Palette keystroke with list refill and repaint, “{query}”", f"paletteKeystroke/{query}", "frame",
                ref_value=1000 / 60)
        qt_hash, ssl_hash = mv("sha256Qt/"), mv("sha256OpenSsl/")
        if qt_hash and ssl_hash:
            add(f"| SHA-256 of 64 MiB, `Sha256` (libcrypto), the download's hash | {fmt(ssl_hash, 'ms')} "
                f"({64 / ssl_hash * 1000:.0f} MiB/s) | `QCryptographicHash`, used before: {fmt(qt_hash, 'ms')} "
                f"({64 / qt_hash * 1000:.0f} MiB/s) | {ssl_hash / qt_hash:.2f}× |")
        add("")
        floor = mv("windowRepaintCpu/nothing (the idle floor)")
        add("What one repaint request of an overlay costs the real window (a `MainWindow` showing the tracker "
            "page full screen at 1920 × 1080): CPU time of the whole process per frame, the software "
            "rasteriser's threads included, requests 100 ms apart, less the idle floor of the same loop "
            f"({fmt(floor, 'ms')} per 100 ms).")
        add("")
        add("| Repaint request | CPU per frame |")
        add("|---|---|")
        for tag in ("focus tick: whole overlay", "focus tick: badge rectangle", "watermark refresh: whole view",
                    "focus tick and watermark in one frame", "watermark refresh: changed digits",
                    "focus tick and watermark refresh in one frame"):
            value = mv("windowRepaintCpu/" + tag)
            add(f"| {tag} | {fmt(None if value is None else value - (floor or 0), 'ms')} |")
        add("")

    add("## Method")
    add("")
    add("- One command: `bench/run.sh` configures `bench/` (which includes the project) in Release in "
        "`build/bench`, builds, and runs `bench/driver.py`. `--quick` shortens every part for iteration.")
    add("- Baselines built from this repository: `bench/minimal-view` (a `QWebEngineView` shown full screen that "
        "loads the page and does nothing else), Debian's Chromium in `--kiosk` with `--no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync --user-data-dir=<fresh>`"
        + (" `--no-sandbox` (run as root)" if IS_ROOT else "") + ", and `curl | sha256sum`.")
    add("- Every program run has a throw-away HOME (settings, event log, web profile, an NSS store trusting the "
        "test CA from `tools/demo-tracker/make-certs.sh`)" + (", `QTWEBENGINE_DISABLE_SANDBOX=1` as root" if IS_ROOT
                                                               else "") + ".")
    add("- Veltrana runs with a configuration like the tests' base configuration (the VM, hypervisor, MAC and "
        "display checks off, since this machine is a VM) plus `enableWatermark` and `enablePomodoro`.")
    add("- The page is the demo tracker's application page; `bench-beacon-tracker` prints the CLOCK_MONOTONIC "
        "time at which its onload beacon arrived, within a millisecond.")
    if data["errors"]:
        add("")
        add("## Errors")
        for error in data["errors"]:
            add(f"- {error}")
    add("")
    Path(path).write_text("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--rounds", type=int)
    parser.add_argument("--long-rounds", type=int)
    parser.add_argument("--skip-long", action="store_true", help="leave out the long memory run")
    parser.add_argument("--parts", default="short,phases,long,download,micro")
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--no-what-if", action="store_true",
                        help="leave out Veltrana with the OpenGL scene graph forced and the minimal view with the software one")
    parser.add_argument("--idle-window", type=int, help="seconds of idle CPU measured per run (for iteration)")
    parser.add_argument("--kinds", help="only these programs in the short runs, e.g. veltrana,minimal-sw "
                        "(for iteration; the report then lacks the others)")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    parser.add_argument("--output")
    args = parser.parse_args()
    if args.skip_long:
        args.parts = ",".join(p for p in args.parts.split(",") if p != "long")
    output = Path(args.output) if args.output else Path(args.source) / "docs" / "performance.md"
    started = datetime.datetime.utcnow()
    data = run_all(args)
    finished = datetime.datetime.utcnow()
    machine = machine_info()
    results_dir = Path(args.build) / "results"
    results_dir.mkdir(exist_ok=True)
    raw = results_dir / f"{finished:%Y%m%d-%H%M%S}.json"
    raw.write_text(json.dumps({"machine": machine, **data}, indent=1))
    write_report(data, machine, output, started, finished)
    log(f"wrote {output} (raw figures in {raw})")


if __name__ == "__main__":
    sys.exit(main())
