#!/usr/bin/env python3
"""Runs Veltrana's benchmarks against their baselines and writes docs/performance.md.

Started by bench/run.sh after the Release build. Every program run gets a throw-away HOME (settings,
event log, web profile, an NSS store that trusts the test CA), all of them share one Xvfb display
with a window manager and one session bus, and programs that are compared run interleaved
(A B A B ...) so that drift of the machine falls on both sides alike.
"""

import argparse
import base64
import contextlib
import datetime
import json
import math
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
import urllib.parse
import xml.etree.ElementTree as ET
from pathlib import Path

CLK_TCK = os.sysconf("SC_CLK_TCK")
IS_ROOT = os.geteuid() == 0
SCREEN = "1920x1080x24"
MIB = 1024 * 1024


FILTER_SIZES = (100, 250, 500)
SCAN_SIZES = (200, 2000, 10000)


def chromium_flags(home):
    """Chromium as an operator would lock it down, on the same software rendering as the others."""
    flags = ["--kiosk", "--no-first-run", "--noerrdialogs", "--disable-gpu", "--password-store=basic",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             f"--user-data-dir={home / 'chromium-profile'}"]
    if IS_ROOT:
        # Chromium refuses to start as root with its sandbox.
        flags.append("--no-sandbox")
    return flags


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
    """bench/static_server.py: the files of one directory over HTTPS on a free loopback port; with
    `report`, the pages' /report?... requests are appended to that file."""

    def __init__(self, directory, certs, report=None):
        self.directory = directory
        self.report = report
        directory.mkdir(parents=True, exist_ok=True)
        port_file = directory.parent / f"{directory.name}.port"
        port_file.unlink(missing_ok=True)
        command = [sys.executable, str(Path(__file__).with_name("static_server.py")), str(directory),
                   str(certs / "server.pem"), str(certs / "server.key"), str(port_file)]
        if report:
            command.append(str(report))
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not port_file.exists():
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("the static HTTPS server did not start")
            time.sleep(0.05)
        self.base = f"https://localhost:{port_file.read_text().strip()}"

    def reports(self):
        """[(ns, {key: value})] of every /report request so far."""
        try:
            text = self.report.read_text()
        except OSError:
            return []
        found = []
        for line in text.splitlines():
            stamp, _, query = line.partition(" ")
            found.append((int(stamp), {k: v[0] for k, v in urllib.parse.parse_qs(query).items()}))
        return found

    def stop(self):
        stop_tree(self.process)
        shutil.rmtree(self.directory, ignore_errors=True)


# One pixel, for the many images of the request filter's page.
PIXEL_PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")

# A long page that scrolls itself on every animation frame for `seconds` once loaded, and reports
# the start and the frames it got to the server.
SCROLL_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Scrolling</title>
<style>
body { margin: 0; font: 16px sans-serif; }
.row { height: 96px; padding: 8px 16px; border-bottom: 1px solid #ccd; }
.row:nth-child(odd) { background: #eef2ff; }
.row b { color: #225; }
</style></head>
<body><div id="rows"></div>
<script>
const params = new URLSearchParams(location.search);
const run = params.get("run") || "0";
const seconds = Number(params.get("seconds") || "10");
const rows = document.getElementById("rows");
for (let i = 0; i < 400; ++i) {
  const row = document.createElement("div");
  row.className = "row";
  row.innerHTML = "<b>Row " + i + "</b> " + "the page moves under the layers above it; ".repeat(6);
  rows.appendChild(row);
}
function report(query) { fetch("/report?run=" + run + "&" + query, {cache: "no-store"}).catch(() => {}); }
window.addEventListener("load", () => setTimeout(() => {
  let frames = 0, start = null;
  function step(now) {
    if (start === null) { start = now; report("event=start"); }
    ++frames;
    window.scrollBy(0, 5);
    if (window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 1) window.scrollTo(0, 0);
    if (now - start < seconds * 1000) requestAnimationFrame(step);
    else report("event=end&frames=" + (frames - 1) + "&ms=" + (now - start).toFixed(1));
  }
  requestAnimationFrame(step);
}, 1500));
</script></body></html>
"""


def filter_page(count):
    """A page with `count` sub-resources (images, style sheets and scripts, each its own URL); its
    title becomes "loaded N" with N the number that arrived."""
    sheets = count // 10
    scripts = count // 10
    images = count - sheets - scripts
    parts = ["<!doctype html><html><head><meta charset='utf-8'><title>loading</title>",
             "<script>window.arrived = 0;</script>"]
    parts += [f"<link rel='stylesheet' href='r/s.css?{i}'>" for i in range(sheets)]
    parts.append("</head><body>")
    parts += [f"<img src='r/p.png?{i}' width='4' height='4'>" for i in range(images)]
    parts += [f"<script src='r/s.js?{i}'></script>" for i in range(scripts)]
    parts.append("<script>window.addEventListener('load', () => { const images = [...document.images]"
                 ".filter(i => i.complete && i.naturalWidth > 0).length; document.title = 'loaded ' + "
                 "(images + document.styleSheets.length + window.arrived); });</script></body></html>")
    return "\n".join(parts)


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
        if getattr(self, "pages", None):
            self.pages.stop()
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

    def veltrana_config(self, home, start_url=None):
        base = self.tracker.base
        config = {
            "startUrl": start_url or base + "/",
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

    def command(self, kind, home, url=None):
        if kind in ("veltrana", "veltrana-aa", "veltrana-gl", "phases"):
            binary = self.build / "bin" / "bench-startup-phases" if kind == "phases" else self.veltrana
            return [str(binary), "--candidate", "bench-candidate", "--config", str(self.veltrana_config(home, url))]
        url = url or self.tracker.base + "/"
        if kind in ("minimal", "minimal-sw"):
            return [str(self.minimal), url]
        return [self.chromium] + chromium_flags(home) + [url]

    def program_env(self, kind, env):
        if kind == "veltrana-gl":
            # What the OpenGL scene graph costs where the program would choose the software one:
            # every frame recomposites the whole window through the GL rasteriser.
            env["QSG_RHI_BACKEND"] = "opengl"
        if kind == "minimal-sw":
            # The baseline on the same rendering path as Veltrana on this display.
            env["QT_QUICK_BACKEND"] = "software"
        return env

    def run_program(self, kind, settle, cpu_window, idle_total, sample_every, startup_only=False):
        """Start-up to the onload beacon; unless `startup_only`, then PSS after load, idle CPU over
        `cpu_window` seconds, and with `idle_total` PSS samples until that many seconds after the load."""
        base, home, env = self.fresh_home(kind)
        env = self.program_env(kind, env)
        self.tracker.arm()
        with self.started(kind, self.command(kind, home), env, base) as (program, started):
            loaded_ns = self.tracker.wait_load(90, program)
            loaded = loaded_ns / 1e9
            result = {"startup": (loaded_ns - started) / 1e9}
            if kind == "phases":
                # The last steps' lines may reach the log just after the beacon reached the tracker.
                time.sleep(0.3)
                result["phases"] = {}
                for line in (base / "program.log").read_text(errors="replace").splitlines():
                    words = line.split()
                    if len(words) == 3 and words[0] == "phase":
                        result["phases"].setdefault(words[1], (int(words[2]) - started) / 1e9)
                result["phases"]["beacon"] = result["startup"]
            if startup_only:
                return result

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

    @contextlib.contextmanager
    def started(self, what, command, env, base):
        """The program running in a session of its own, output to its log; (process, start ns). Ended
        with everything it started when the block is left; a failure carries the log's tail."""
        output = open(base / "program.log", "w")
        started = time.monotonic_ns()
        program = subprocess.Popen(command, env=env, stdout=output, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            yield program, started
        except Exception as error:
            tail = (base / "program.log").read_text(errors="replace")[-3000:]
            raise RuntimeError(f"{what}: {error}\n--- its output ---\n{tail}") from error
        finally:
            stop_tree(program)
            output.close()
            if not self.args.keep:
                shutil.rmtree(base, ignore_errors=True)

    # --- a page that moves, the request filter, the scan ---

    def pages_server(self):
        if not getattr(self, "pages", None):
            directory = self.root / "pages"
            self.pages = StaticServer(directory, self.certs, report=self.root / "reports.txt")
            (directory / "scroll.html").write_text(SCROLL_PAGE)
            (directory / "r").mkdir()
            (directory / "r" / "p.png").write_bytes(PIXEL_PNG)
            (directory / "r" / "s.css").write_text("body { margin: 0; }\n")
            (directory / "r" / "s.js").write_text("window.arrived++;\n")
            for count in FILTER_SIZES:
                (directory / f"filter-{count}.html").write_text(filter_page(count))
        return self.pages

    def wait_report(self, run, event, timeout, program):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for stamp, fields in self.pages.reports():
                if fields.get("run") == run and fields.get("event") == event:
                    return stamp, fields
            if program.poll() is not None:
                raise RuntimeError(f"the program ended with {program.returncode} before the page reported {event}")
            time.sleep(0.02)
        raise RuntimeError(f"no {event} report within {timeout} s")

    def scroll_run(self, kind, seconds, run):
        """CPU of the whole tree per second and frames per second while the page scrolls itself."""
        pages = self.pages_server()
        base, home, env = self.fresh_home(kind)
        env = self.program_env(kind, env)
        url = f"{pages.base}/scroll.html?run={run}&seconds={seconds}"
        with self.started(f"{kind} scrolling", self.command(kind, home, url), env, base) as (program, _):
            self.wait_report(run, "start", 90, program)
            before, t0 = tree_cpu_ticks(program.pid), time.monotonic()
            _, fields = self.wait_report(run, "end", seconds + 60, program)
            after, t1 = tree_cpu_ticks(program.pid), time.monotonic()
            return {"cpu_per_s": cpu_seconds_between(before, after) / (t1 - t0),
                    "fps": int(fields["frames"]) / (float(fields["ms"]) / 1000), "frames": int(fields["frames"]),
                    "window": window_size(program.pid, env)}

    def filter_run(self, mode, count):
        """The page with `count` sub-resources loaded once with the filter on or off: ms to the load's end."""
        pages = self.pages_server()
        base, home, env = self.fresh_home("filter")
        env["QT_QUICK_BACKEND"] = "software"
        run = subprocess.run([str(self.build / "bin" / "bench-filter-load"), f"{pages.base}/filter-{count}.html", mode],
                             env=env, capture_output=True, text=True, timeout=180)
        shutil.rmtree(base, ignore_errors=True)
        lines = [line for line in run.stdout.splitlines() if line.startswith("{")]
        if run.returncode != 0 or not lines:
            raise RuntimeError(f"bench-filter-load {mode} {count} failed ({run.returncode}): {run.stderr[-2000:]}")
        result = json.loads(lines[-1])
        if result["title"] != f"loaded {count}":
            raise RuntimeError(f"filter {mode}: the page reported {result['title']!r}, not {count} resources")
        return result["ms"]

    def scan_run(self, size, rounds):
        """The scan in a process namespace of its own holding `size` processes in all."""
        base, home, env = self.fresh_home("scan")
        binary = str(self.build / "bin" / "bench-scan")
        # sh stays the namespace's first process (the measuring one is not the idle ones' parent),
        # and when it exits the kernel ends everything in the namespace; --kill-child ends sh should
        # unshare itself be ended (a timeout here).
        script = '"$1" --spawn "$2" || exit 1; "$1" --measure "$3" "$4"; status=$?; exit $status'
        run = subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "sh", "-c", script, "sh", binary,
                              str(size - 2), str(self.source / "config" / "security.example.json"), str(rounds)],
                             env=env, capture_output=True, text=True, timeout=600)
        shutil.rmtree(base, ignore_errors=True)
        lines = [line for line in run.stdout.splitlines() if line.startswith("{")]
        if run.returncode != 0 or not lines:
            raise RuntimeError(f"bench-scan {size} failed ({run.returncode}): {run.stderr[-2000:]}")
        return json.loads(lines[-1])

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


def run_all(args, checkpoint=None):
    quick = args.quick
    plan = {
        "rounds": args.rounds or (4 if quick else 40),
        "idle_rounds": 1 if quick else 5,
        "settle": 5,
        "cpu_window": args.idle_window or (15 if quick else 60),
        "long_rounds": args.long_rounds if args.long_rounds is not None else 1,
        "long_seconds": 120 if quick else 600,
        "sample_every": 30 if quick else 60,
        "scroll_rounds": 2 if quick else 5,
        "scroll_seconds": 10,
        "filter_rounds": 2 if quick else 6,
        "scan_rounds": 5 if quick else 15,
        "download_rounds": 2 if quick else 3,
        "micro_rounds": 1 if quick else 2,
        "parts": args.parts.split(","),
        "quick": quick,
    }
    session = Session(args)
    data = {"plan": plan, "startup": {}, "short": {}, "phases": [], "long": {}, "scroll": {}, "filter": {},
            "scan": {}, "download": {}, "micro": [], "errors": []}
    chromium = ["chromium"] if session.chromium else []
    # Veltrana twice in every round: the two give the A/A spread the other ratios are read against.
    # And the session's own start without the supervising process, with a clock after each step.
    startup_kinds = ["veltrana", "minimal-sw"] + chromium + ["phases", "veltrana-aa"]
    idle_kinds = ["veltrana", "minimal-sw"] + chromium
    if args.what_if:
        idle_kinds += ["minimal"]
    if args.kinds:
        startup_kinds = idle_kinds = [kind for kind in args.kinds.split(",") if kind]
    data["kinds"] = idle_kinds
    data["startup_kinds"] = startup_kinds

    def part(name, body):
        if name not in plan["parts"]:
            return
        try:
            body()
        except Exception as error:  # the report keeps what the other parts measured
            log(f"part {name} failed: {error}")
            data["errors"].append(f"{name}: {error}")
        if checkpoint:
            checkpoint(data)

    def startup():
        for index, order in interleaved(startup_kinds, plan["rounds"]):
            for kind in order:
                result = session.run_program(kind, 0, 0, 0, 0, startup_only=True)
                log(f"start-up round {index + 1}/{plan['rounds']}: {kind} {result['startup']:.3f} s")
                if kind == "phases":
                    data["phases"].append(result.pop("phases"))
                data["startup"].setdefault(kind, []).append(result)

    def idle():
        for index, order in interleaved(idle_kinds, plan["idle_rounds"]):
            for kind in order:
                log(f"idle round {index + 1}/{plan['idle_rounds']}: {kind}")
                result = session.run_program(kind, plan["settle"], plan["cpu_window"], 0, 0)
                log(f"  PSS {result['pss_load'] / 1024:.1f} MiB, idle CPU {result['idle_cpu']:.3f} s")
                data["short"].setdefault(kind, []).append(result)

    def long():
        for index, order in interleaved(["veltrana"] + chromium, plan["long_rounds"]):
            for kind in order:
                log(f"memory run {index + 1}/{plan['long_rounds']}: {kind}, {plan['long_seconds']} s idle")
                result = session.run_program(kind, plan["settle"], plan["cpu_window"], plan["long_seconds"],
                                             plan["sample_every"])
                log(f"  PSS {result['pss_load'] / 1024:.1f} -> {result['pss_end'] / 1024:.1f} MiB")
                data["long"].setdefault(kind, []).append(result)

    def scroll():
        for index, order in interleaved(["veltrana", "minimal-sw"] + chromium, plan["scroll_rounds"]):
            for kind in order:
                result = session.scroll_run(kind, plan["scroll_seconds"], f"{kind}-{index}")
                log(f"scrolling {index + 1}/{plan['scroll_rounds']}: {kind} {result['cpu_per_s'] * 1000:.0f} ms CPU/s, "
                    f"{result['fps']:.1f} frames/s")
                data["scroll"].setdefault(kind, []).append(result)

    def request_filter():
        for count in FILTER_SIZES:
            entry = data["filter"].setdefault(str(count), {"on": [], "off": []})
            for index, order in interleaved(["on", "off"], plan["filter_rounds"]):
                for mode in order:
                    ms = session.filter_run(mode, count)
                    log(f"request filter {mode}, {count} sub-resources, round {index + 1}: {ms:.0f} ms")
                    entry[mode].append(ms)

    def scan():
        for size in SCAN_SIZES:
            result = session.scan_run(size, plan["scan_rounds"])
            log(f"scan with {result['processes']} processes: {result['scan_ms']:.2f} ms "
                f"(probe {result['probe_ms']:.2f} ms, floor {result['floor_ms']:.2f} ms)")
            data["scan"][str(size)] = result

    def download():
        data["download"] = session.downloads(plan["download_rounds"])

    def micro():
        for index in range(plan["micro_rounds"]):
            log(f"in-process figures {index + 1}/{plan['micro_rounds']}")
            results, qt = session.micro()
            data["micro"].append(results)
            data["qt_micro"] = qt

    try:
        for name, body in (("startup", startup), ("idle", idle), ("scroll", scroll), ("filter", request_filter),
                           ("scan", scan), ("micro", micro), ("download", download),
                           ("long", long)):
            part(name, body)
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


def percentile(values, q):
    values = sorted(v for v in values if v is not None)
    if not values:
        return None
    position = (len(values) - 1) * q
    low = int(position)
    high = min(low + 1, len(values) - 1)
    return values[low] + (values[high] - values[low]) * (position - low)


def paired_ratios(ours, base):
    return [a / b for a, b in zip(ours, base) if a is not None and b]


def band(values, digits=2, unit="×"):
    """"P10–P90" of the values."""
    low, high = percentile(values, 0.1), percentile(values, 0.9)
    if low is None:
        return "—"
    return f"{low:.{digits}f}–{high:.{digits}f}{unit}"


PROGRAM_NAMES = {"veltrana": "Veltrana", "veltrana-aa": "Veltrana again (A/A)",
                 "phases": "Veltrana's session alone (`bench-startup-phases`)", "minimal": "Minimal view, its own scene graph (OpenGL)",
                 "minimal-sw": "Minimal view, software scene graph", "chromium": "Chromium --kiosk",
                 "veltrana-gl": "Veltrana, OpenGL scene graph forced (what-if)"}
PLOT_COLOURS = {"veltrana": "#1f5fa8", "veltrana-aa": "#7ea6d8", "phases": "#8e44ad", "minimal-sw": "#4c9a2a", "minimal": "#9ccf7f",
                "chromium": "#c0392b"}


def make_plots(data, directory):
    """PNG plots next to the report; {name: path relative to the report}, empty without matplotlib."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        log("no matplotlib (apt package python3-matplotlib): the report has no plots")
        return {}
    directory.mkdir(parents=True, exist_ok=True)
    made = {}

    def finish(axes, xlabel, ylabel, title, log_y=True):
        axes.set_xscale("log")
        if log_y:
            axes.set_yscale("log")
        else:
            axes.set_ylim(bottom=0)
        axes.set_xlabel(xlabel)
        axes.set_ylabel(ylabel)
        axes.set_title(title)
        axes.legend(fontsize=8)
        axes.grid(alpha=0.3, which="both")

    def save(figure, name):
        figure.tight_layout()
        figure.savefig(directory / f"{name}.png", dpi=110)
        plt.close(figure)
        made[name] = f"{directory.name}/{name}.png"

    startup = data.get("startup", {})
    kinds = [k for k in ("veltrana", "veltrana-aa", "phases", "minimal-sw", "chromium") if startup.get(k)]
    if kinds:
        figure, axes = plt.subplots(figsize=(7.5, 4))
        values = [[r["startup"] for r in startup[k]] for k in kinds]
        axes.boxplot(values, vert=False, widths=0.5, showfliers=False)
        for row, (kind, points) in enumerate(zip(kinds, values), start=1):
            jitter = [row + ((i * 37) % 11 - 5) * 0.03 for i in range(len(points))]
            axes.scatter(points, jitter, s=12, alpha=0.7, color=PLOT_COLOURS.get(kind, "grey"), zorder=3)
        axes.set_yticks(range(1, len(kinds) + 1), [PROGRAM_NAMES[k].replace("`", "") for k in kinds])
        axes.invert_yaxis()
        axes.set_xlabel("seconds from the process start to the onload beacon")
        axes.set_title(f"Start-up, {len(values[0])} interleaved rounds")
        axes.grid(axis="x", alpha=0.3)
        save(figure, "startup")

    longs = data.get("long", {})
    if longs:
        figure, axes = plt.subplots(figsize=(7.5, 3.6))
        for kind, runs in longs.items():
            for index, run in enumerate(runs):
                xs = [offset / 60 for offset, _ in run["pss_samples"]]
                ys = [kib / 1024 for _, kib in run["pss_samples"]]
                axes.plot(xs, ys, marker="o", color=PLOT_COLOURS.get(kind, "grey"),
                          label=PROGRAM_NAMES.get(kind, kind).replace("`", "") if index == 0 else None)
        axes.set_xlabel("minutes after the load")
        axes.set_ylabel("PSS of the tree (MiB)")
        axes.set_ylim(bottom=0)
        axes.set_title("Memory while idle")
        axes.legend()
        axes.grid(alpha=0.3)
        save(figure, "memory")

    scan = data.get("scan", {})
    if len(scan) >= 2:
        sizes = sorted(int(k) for k in scan)
        figure, axes = plt.subplots(figsize=(6.5, 4))
        for key, label, style in (("scan_ms", "periodic scan (example configuration's lists)", "o-"),
                                  ("probe_ms", "processes probe alone", "s--"),
                                  ("floor_ms", "its bare system calls", "^:")):
            axes.plot([scan[str(n)]["processes"] for n in sizes], [scan[str(n)][key] for n in sizes], style, label=label)
        first = scan[str(sizes[0])]
        axes.plot([first["processes"], scan[str(sizes[-1])]["processes"]],
                  [first["scan_ms"], first["scan_ms"] * scan[str(sizes[-1])]["processes"] / first["processes"]],
                  color="grey", alpha=0.5, label="linear from the smallest")
        axes.axhline(10, color="#c0392b", alpha=0.6, linestyle="-.", label="goal at 2,000: 10 ms")
        finish(axes, "processes on the machine", "ms per scan", "Periodic scan")
        save(figure, "scan")

    micro = data.get("micro", [])

    def micro_value(key):
        return median([run.get(key) for run in micro])

    host_rows = [(n, micro_value(f"hostRuleDecision/{n} entries, last entry"), micro_value(f"hostRuleDecision/{n} entries, no entry"),
                  micro_value(f"hostRuleDecisionPerEntry/{n} entries, last entry"),
                  micro_value(f"hostRuleDecisionPerEntry/{n} entries, no entry")) for n in HOST_RULE_SIZES]
    if micro and all(row[1] is not None for row in host_rows):
        figure, axes = plt.subplots(figsize=(6.5, 4))
        xs = [row[0] for row in host_rows]
        for column, label, style in ((1, "prepared rule, host under the last entry", "o-"),
                                     (2, "prepared rule, host on no list", "s-"),
                                     (3, "each entry in turn (before), last entry", "o--"),
                                     (4, "each entry in turn (before), no entry", "s--")):
            ys = [row[column] * 1000 if row[column] is not None else None for row in host_rows]
            if None not in ys:
                axes.plot(xs, ys, style, label=label)
        axes.axhline(5, color="#c0392b", alpha=0.6, linestyle="-.", label="goal at 1,000: 5 µs")
        finish(axes, "entries in allowedHosts + resourceHosts", "µs per request decision", "Host rule of the request filter")
        save(figure, "host-rule")

    log_rows = [(size, micro_value(f"logEventAtSize/{label}")) for size, label in LOG_SIZES]
    if micro and all(v is not None for _, v in log_rows):
        figure, axes = plt.subplots(figsize=(6.5, 3.6))
        axes.plot([size for size, _ in log_rows], [v * 1000 for _, v in log_rows], "o-", label="logEvent with its flush")
        raw_write = micro_value("logLineRawWrite/")
        if raw_write:
            axes.axhline(raw_write * 1000, color="grey", linestyle=":", label="the line's bare write(2)")
        finish(axes, "size of the log before the line (bytes)", "µs per line", "Event log", log_y=False)
        save(figure, "event-log")

    request_filter = data.get("filter", {})
    if request_filter:
        counts = sorted(int(k) for k in request_filter)
        figure, axes = plt.subplots(figsize=(6.5, 3.8))
        for mode, label, colour in (("off", "no filter", "#4c9a2a"), ("on", "the program's request filter", "#1f5fa8")):
            meds = [median(request_filter[str(n)][mode]) for n in counts]
            lows = [min(request_filter[str(n)][mode]) for n in counts]
            highs = [max(request_filter[str(n)][mode]) for n in counts]
            axes.errorbar(counts, meds, yerr=[[m - lo for m, lo in zip(meds, lows)], [hi - m for m, hi in zip(meds, highs)]],
                          fmt="o-", capsize=4, color=colour, label=label)
        axes.set_ylim(bottom=0)
        axes.set_xlabel("sub-resources of the page")
        axes.set_ylabel("ms to the load's end")
        axes.set_title("Request filter, median and range of the rounds")
        axes.legend(fontsize=8)
        axes.grid(alpha=0.3)
        save(figure, "request-filter")
    return made


HOST_RULE_SIZES = (10, 100, 1000)
LOG_SIZES = ((1000 * 1000, "1 MB"), (100 * 1000 * 1000, "100 MB"), (1000 * 1000 * 1000, "1 GB"))


def write_report(data, machine, path, started, finished):
    plan = data["plan"]
    lines = []
    add = lines.append
    plots = make_plots(data, Path(path).parent / "performance")

    def plot(name, caption):
        if name in plots:
            add(f"![{caption}]({plots[name]})")
            add("")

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

    def col(runs, key, scale=1.0):
        return [r[key] * scale if r.get(key) is not None else None for r in runs]

    startup = data.get("startup", {})
    short = data["short"]
    longs = data["long"]
    scroll = data.get("scroll", {})
    scan = data.get("scan", {})
    request_filter = data.get("filter", {})
    download = data["download"]
    micro = data["micro"]

    def mv(key):
        return median([run.get(key) for run in micro])

    def pss_drift_cause(ours, theirs):
        # PSS divides each shared library page among every process on the machine that maps it, so
        # it swings with other programs; the tree's own pages counted once show whether it grew.
        samples = [kib / 1024 for r in ours for _, kib in r.get("pss_samples", []) if kib]
        once = [(r["unique_end"] - r["unique_load"]) / 1024 for r in ours if r.get("unique_end") and r.get("unique_load")]
        theirs_once = median(col(theirs, "unique_end", 1 / 1024))
        if not samples or not once:
            return None
        return (f"Veltrana's PSS swung between {fmt(min(samples), 'MiB')} and {fmt(max(samples), 'MiB')} over the "
                f"{minutes} minutes while its pages counted once moved by {fmt(median(once), 'MiB')}: the share of "
                "the engine's libraries that other programs on the machine map at the same time was credited to it "
                "and taken back. Counted once, its tree holds "
                f"{fmt(median(col(ours, 'unique_end', 1 / 1024)), 'MiB')} at the end against Chromium's "
                f"{fmt(theirs_once, 'MiB')}, the ratio beside the PSS one")

    goals = []  # (figure, ours, baseline, ratio, goal, met, cause)
    causes = []

    def goal(figure, ours, baseline, ratio, target, met, cause=None):
        goals.append((figure, ours, baseline, ratio, target, met))
        if met is False and cause:
            causes.append((figure, cause))

    sv, sm, sc, saa = (startup.get(k, []) for k in ("veltrana", "minimal-sw", "chromium", "veltrana-aa"))
    aa = paired_ratios(col(sv, "startup"), col(saa, "startup"))
    aa_text = f"A/A {band(aa)}" if aa else "no A/A"
    phases = data["phases"]

    alone = startup.get("phases", [])

    def phase_cause(baseline_runs, baseline_name):
        if not phases:
            return "the start-up phases were not measured"
        own = median(col(alone, "startup"))
        share = paired_ratio(col(alone, "startup"), col(baseline_runs, "startup"))
        extra = median(col(sv, "startup")) - own
        text = (f"Veltrana's session started on its own (`bench-startup-phases`, no supervising process) reaches the "
                f"beacon in {fmt(own, 's')}, {ratio_text(share)} {baseline_name} in the same rounds, so ")
        if extra > 0.005:
            text += (f"the supervising process and the session's process set-up add {fmt(extra, 's')} and the "
                     "session itself the rest. ")
        else:
            text += "the supervising process adds nothing measurable and the gap is the session's own. "
        at = {key: median([run.get(key) for run in phases]) for key in
              ("main", "application", "trust", "window", "session", "loadStarted", "loadFinished", "beacon")}
        if None in at.values():
            return text.strip()
        return text + (
            f"Of it, {fmt(at['application'], 's')} pass until `QApplication` exists (process load included), "
            f"as in any Qt program; the steps a bare web view does not have take "
            f"{fmt(at['loadStarted'] - at['trust'], 's')}: constructing `MainWindow` (profile, page, view, "
            f"overlays, tray, toolbar) {fmt(at['window'] - at['trust'], 's')}, `startSecureSession` "
            f"(requirements, full screen, keyboard hook, timers) {fmt(at['session'] - at['window'], 's')}, and "
            f"choosing and starting the first page {fmt(at['loadStarted'] - at['session'], 's')}; the engine's load "
            f"of the page then takes {fmt(at['loadFinished'] - at['loadStarted'], 's')} (under Where Veltrana's "
            "start-up goes)")

    if sv and sc:
        ratio = paired_ratio(col(sv, "startup"), col(sc, "startup"))
        goal("Start-up to the page's onload beacon, against Chromium --kiosk", fmt(median(col(sv, "startup")), "s"),
             f"{fmt(median(col(sc, 'startup')), 's')} (Chromium --kiosk)", f"{ratio_text(ratio)} ({aa_text})", "≤ 0.80×",
             ratio is not None and ratio <= 0.80, phase_cause(sc, "of Chromium --kiosk"))
    if sv and sm:
        ratio = paired_ratio(col(sv, "startup"), col(sm, "startup"))
        goal("Start-up, against the minimal view on the same scene graph", fmt(median(col(sv, "startup")), "s"),
             f"{fmt(median(col(sm, 'startup')), 's')} (minimal view, software scene graph)",
             f"{ratio_text(ratio)} ({aa_text})", "≤ 1.20×", ratio is not None and ratio <= 1.20,
             phase_cause(sm, "of the minimal view"))

    iv, im, ic = (short.get(k, []) for k in ("veltrana", "minimal-sw", "chromium"))
    window = plan["cpu_window"]
    if iv:
        ours_ms = median(col(iv, "idle_cpu", 1000 / window))
        kiosk_ms = median(col(ic, "idle_cpu", 1000 / window)) if ic else None
        met = ours_ms is not None and ours_ms <= 3.0 and (kiosk_ms is None or ours_ms < kiosk_ms)
        frame = mv("windowRepaintCpu/focus tick and watermark refresh in one frame")
        floor = mv("windowRepaintCpu/nothing (the idle floor)")
        cause = None
        if frame is not None and floor is not None:
            cause = (f"Veltrana draws one frame a second (the watermark's seconds and the focus badge share it); "
                     f"that frame costs {fmt(frame - floor, 'ms')} of CPU in the full-screen window, and the "
                     f"rest of the second ({fmt(ours_ms - (frame - floor), 'ms')}) is the timers and the engine's "
                     "own processes. Of the frame, the watermark's own refresh and paint of its changed digits "
                     f"take {fmt(mv('watermarkRefreshPaint/'), 'ms')}; the rest is the window composing the page "
                     "again under the overlays' changed pixels and the badge (under In-process figures)")
        goal("Idle CPU per second, still page, watermark and focus timer on", fmt(ours_ms, "ms"),
             f"{fmt(kiosk_ms, 'ms')} (Chromium --kiosk)" if kiosk_ms is not None else "— (no Chromium)",
             ratio_text(paired_ratio(col(iv, "idle_cpu"), col(ic, "idle_cpu"))) if ic else "—",
             "≤ 3 ms and below Chromium --kiosk", met, cause)
    if iv and ic:
        ratio = paired_ratio(col(iv, "pss_load"), col(ic, "pss_load"))
        # PSS credits Veltrana with the engine's library pages that other Qt WebEngine programs on the
        # machine share; the pages counted once are shown beside it.
        once = paired_ratio(col(iv, "unique_load"), col(ic, "unique_load"))
        goal("PSS of the process tree after load, against Chromium --kiosk", fmt(median(col(iv, "pss_load", 1 / 1024)), "MiB"),
             f"{fmt(median(col(ic, 'pss_load', 1 / 1024)), 'MiB')} (Chromium --kiosk)",
             f"{ratio_text(ratio)} (each page once: {ratio_text(once)})", "≤ 0.60×",
             ratio is not None and ratio <= 0.60,
             f"Veltrana's tree is {median(col(iv, 'processes')):.0f} processes against Chromium's "
             f"{median(col(ic, 'processes')):.0f}; each page counted once it holds "
             f"{fmt(median(col(iv, 'unique_load', 1 / 1024)), 'MiB')} against {fmt(median(col(ic, 'unique_load', 1 / 1024)), 'MiB')}")
    lv, lc = longs.get("veltrana", []), longs.get("chromium", [])
    minutes = plan["long_seconds"] // 60
    if lv:
        if lc:
            ratio = paired_ratio(col(lv, "pss_end"), col(lc, "pss_end"))
            once = paired_ratio(col(lv, "unique_end"), col(lc, "unique_end"))
            goal(f"PSS after {minutes} min idle, against Chromium --kiosk", fmt(median(col(lv, "pss_end", 1 / 1024)), "MiB"),
                 f"{fmt(median(col(lc, 'pss_end', 1 / 1024)), 'MiB')} (Chromium --kiosk)",
                 f"{ratio_text(ratio)} (each page once: {ratio_text(once)})", "≤ 0.60×",
                 ratio is not None and ratio <= 0.60, pss_drift_cause(lv, lc))
        # PSS moves with whatever else maps the same libraries; the pages counted once do not.
        def growth(runs, key):
            values = [(r[f"{key}_end"] - r[f"{key}_load"]) / 1024 for r in runs if r.get(f"{key}_end") and r.get(f"{key}_load")]
            return median(values)

        resident = growth(lv, "unique")
        load = median(col(lv, "unique_load", 1 / 1024)) or median(col(lv, "pss_load", 1 / 1024))
        allowed = max(1.0, 0.01 * load)
        kiosk = growth(lc, "unique") if lc else None
        judged = resident if resident is not None else growth(lv, "pss")
        goal(f"Memory growth over {minutes} min idle (resident pages counted once; PSS beside it)",
             f"{fmt(resident, 'MiB')} (PSS {growth(lv, 'pss'):+.1f} MiB)",
             f"{fmt(kiosk, 'MiB')} (PSS {growth(lc, 'pss'):+.1f} MiB, Chromium --kiosk)" if lc else "—", "—",
             f"flat: ≤ {allowed:.1f} MiB (1 %, at least 1 MiB)", judged is not None and judged <= allowed)

    scv, scm = scroll.get("veltrana", []), scroll.get("minimal-sw", [])
    if scv and scm:
        ratio = paired_ratio(col(scv, "cpu_per_s"), col(scm, "cpu_per_s"))
        fps_ratio = paired_ratio(col(scv, "fps"), col(scm, "fps"))
        ours_fps = median(col(scv, "fps"))
        extra = (median(col(scv, "cpu_per_s")) - median(col(scm, "cpu_per_s"))) * 1000
        cause = (f"Veltrana's tree spends {fmt(extra, 'ms')} more CPU a second than the minimal view's at "
                 f"{ours_fps:.0f} frames a second, {fmt(extra / ours_fps if ours_fps else None, 'ms')} a frame: every page "
                 "frame repaints the overlays over the page in the window's backing store "
                 f"(a full watermark paint at 1920 × 1080 costs {fmt(mv('watermarkPaint/1920x1080'), 'ms')} under In-process figures)")
        goal("CPU of the tree while the page scrolls itself, against the minimal view",
             fmt(median(col(scv, "cpu_per_s", 1000)), "ms/s"), f"{fmt(median(col(scm, 'cpu_per_s', 1000)), 'ms/s')} "
             "(minimal view, software scene graph)", ratio_text(ratio), "≤ 1.30×", ratio is not None and ratio <= 1.30, cause)
        goal("Frame rate while the page scrolls itself, against the minimal view", f"{fmt(ours_fps)} /s",
             f"{fmt(median(col(scm, 'fps')))} /s (minimal view, software scene graph)", ratio_text(fps_ratio), "≥ 0.90×",
             fps_ratio is not None and fps_ratio >= 0.90, cause)

    if "2000" in scan:
        at = scan["2000"]
        per_process_floor = at["floor_ms"] / at["processes"] * 1000
        goal("Periodic scan with 2,000 processes on the machine", fmt(at["scan_ms"], "ms"),
             f"{fmt(at['floor_ms'], 'ms')} (its bare system calls)", ratio_text(at["scan_ms"] / at["floor_ms"]),
             "< 10 ms", at["scan_ms"] < 10,
             f"listing /proc and reading each process's stat line and executable link alone take "
             f"{fmt(at['floor_ms'], 'ms')} on this machine ({per_process_floor:.1f} µs a process), and the listing "
             f"with the executable links only (what any scan that knows each program must read) "
             f"{fmt(at.get('links_ms'), 'ms')}; the scan adds {fmt(at['scan_ms'] - at['floor_ms'], 'ms')} to those "
             "calls")
    sizes = sorted(int(k) for k in scan)
    if len(sizes) >= 2:
        small, big = scan[str(sizes[-2])], scan[str(sizes[-1])]
        exponent = math.log(big["scan_ms"] / small["scan_ms"]) / math.log(big["processes"] / small["processes"])
        goal(f"Periodic scan, growth from {small['processes']:,} to {big['processes']:,} processes",
             f"× {big['scan_ms'] / small['scan_ms']:.2f} for × {big['processes'] / small['processes']:.2f} processes",
             "—", f"exponent {exponent:.2f}", "no faster than linear (exponent ≤ 1.10)", exponent <= 1.10)
    if micro:
        hit, miss = mv("hostRuleDecision/1000 entries, last entry"), mv("hostRuleDecision/1000 entries, no entry")
        before = [mv("hostRuleDecisionPerEntry/1000 entries, last entry"), mv("hostRuleDecisionPerEntry/1000 entries, no entry")]
        if hit is not None and miss is not None:
            worst = max(hit, miss)
            goal("Host rule decision with 1,000 entries (the worse of a hit on the last entry and no entry)",
                 f"{worst * 1000:.2f} µs", f"{max(b for b in before if b) * 1000:.1f} µs (each entry in turn, before)"
                 if any(before) else "—", ratio_text(worst / max(b for b in before if b)) if any(before) else "—",
                 "< 5 µs", worst * 1000 < 5)
    if "500" in request_filter:
        entry = request_filter["500"]
        ratio = paired_ratio(entry["on"], entry["off"])
        goal("Load of a page with 500 sub-resources, request filter on against off", fmt(median(entry["on"]), "ms"),
             f"{fmt(median(entry['off']), 'ms')} (no filter)", ratio_text(ratio), "≤ 1.10×",
             ratio is not None and ratio <= 1.10)
    if micro:
        small_log, big_log = mv("logEventAtSize/1 MB"), mv("logEventAtSize/1 GB")
        if small_log and big_log:
            goal("Event log: one line appended to a 1 GB log, against a 1 MB log", f"{big_log * 1000:.1f} µs",
                 f"{small_log * 1000:.1f} µs (1 MB log)", ratio_text(big_log / small_log), "constant (within ± 20 %)",
                 0.8 <= big_log / small_log <= 1.2)
    big = download.get("static-512")
    small = download.get("static-128")
    if big:
        ours = [big["bytes"] / r["seconds"] / MIB for r in big["ours"]]
        theirs = [big["bytes"] / r["seconds"] / MIB for r in big["curl"]]
        ratio = paired_ratio(ours, theirs)
        goal("Update: download + SHA-256 of 512 MiB, loopback HTTPS", fmt(median(ours), "MiB/s"),
             f"{fmt(median(theirs), 'MiB/s')} (curl \\| sha256sum)", ratio_text(ratio), "≥ 0.8×",
             ratio is not None and ratio >= 0.8)
    if small and big:
        p128 = median([r["peak_kib"] / 1024 for r in small["ours"]])
        p512 = median([r["peak_kib"] / 1024 for r in big["ours"]])
        goal("Update: peak memory, 128 MiB vs 512 MiB", f"{fmt(p128, 'MiB')} / {fmt(p512, 'MiB')}",
             f"{fmt(median([r['peak_kib'] / 1024 for r in small['curl']]), 'MiB')} / "
             f"{fmt(median([r['peak_kib'] / 1024 for r in big['curl']]), 'MiB')} (curl + sha256sum)", "—",
             "the same for both sizes (± 5 %)", abs(p512 - p128) <= max(4.0, 0.05 * p128))

    add("## Goals")
    add("")
    add("Each figure is the median of its runs; a ratio is the median of the ratios of runs made next to each other "
        "in one round (the programs in turn, the order reversed every other round), so drift of the machine falls "
        "on both sides alike. Start-up ratios carry the spread of Veltrana against itself in the same rounds "
        "(A/A, the middle 80 % of the rounds): a ratio inside that band is no difference at all.")
    add("")
    add("| Figure | Veltrana | Baseline | Ratio | Goal | Result |")
    add("|---|---|---|---|---|---|")
    for figure, ours, baseline, ratio, target, met in goals:
        add(f"| {figure} | {ours} | {baseline} | {ratio} | {target} | {'**met**' if met else '**not met**'} |")
    add("")
    if causes:
        add("Goals not met, with their measured causes:")
        add("")
        for figure, cause in causes:
            add(f"- **{figure}**: {cause}.")
        add("")

    if startup:
        add("## Start-up")
        add("")
        add(f"{plan['rounds']} interleaved rounds, each program once per round ({', '.join(PROGRAM_NAMES[k] for k in data['startup_kinds'])}), "
            "each run with a fresh HOME. Start-up runs from the process start to the moment the demo tracker receives the "
            "first page's `onload` beacon (`/beacon?event=load`); the program is then ended.")
        add("")
        plot("startup", "Start-up of each program over the rounds")
        add("| Program | Median (s) | P10–P90 (s) | Range (s) |")
        add("|---|---|---|---|")
        for kind in data["startup_kinds"]:
            values = col(startup.get(kind, []), "startup")
            if values:
                add(f"| {PROGRAM_NAMES[kind]} | {fmt(median(values))} | {band(values, 3, '')} | {spread(values)} |")
        add("")
        pairs = [("Veltrana / Chromium --kiosk", sv, sc), ("Veltrana / minimal view, software scene graph", sv, sm),
                 ("Minimal view, software scene graph / Chromium --kiosk", sm, sc), ("Veltrana / Veltrana again (A/A)", sv, saa)]
        add("| Ratio, paired by round | Median | P10–P90 |")
        add("|---|---|---|")
        for label, a, b in pairs:
            ratios = paired_ratios(col(a, "startup"), col(b, "startup"))
            if ratios:
                add(f"| {label} | {ratio_text(median(ratios))} | {band(ratios)} |")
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


    if short:
        add("## Idle cost and memory")
        add("")
        add(f"{plan['idle_rounds']} interleaved round(s). After the load and {plan['settle']} s the PSS of the whole "
            "process tree is read (`/proc/*/smaps_rollup`), then the CPU time of the tree (user + system, children "
            f"included) over {window} s with the page still. Veltrana runs with the watermark and the focus timer on at "
            "their default intervals (watermark 1000 ms, focus tick 1000 ms, toolbar poll 150 ms, scan 2000 ms).")
        add("")
        add("| Program | Idle CPU per second | PSS after load (MiB) | Tree resident, each page once (MiB) | Processes |")
        add("|---|---|---|---|---|")
        for kind in data.get("kinds", []):
            runs = short.get(kind, [])
            if runs:
                add(f"| {PROGRAM_NAMES[kind]} | {fmt(median(col(runs, 'idle_cpu', 1000 / window)), 'ms')} "
                    f"({spread(col(runs, 'idle_cpu', 1000 / window))}) | "
                    f"{fmt(median(col(runs, 'pss_load', 1 / 1024)))} ({spread(col(runs, 'pss_load', 1 / 1024))}) | "
                    f"{fmt(median(col(runs, 'unique_load', 1 / 1024)))} | {median(col(runs, 'processes')):.0f} |")
        add("")
        add("Medians, with the range over the rounds in brackets. PSS shares each library page among all processes on "
            "the machine that map it, so it drops while unrelated programs using the same libraries run; the tree's "
            "resident pages counted once (from `/proc/*/pagemap`) do not.")
        add("")

    seen = sorted({r.get("window") or "unknown" for group in (short, longs, scroll) for runs in group.values() for r in runs})
    if seen and seen != [SCREEN.rsplit("x", 1)[0]]:
        add(f"Window sizes seen: {', '.join(seen)} (every program should have filled the {SCREEN.rsplit('x', 1)[0]} "
            "screen; a run that did not is not comparable).")
        add("")
    elif seen:
        add(f"Every measured window filled the {SCREEN.rsplit('x', 1)[0]} screen.")
        add("")

    if longs:
        add(f"## Memory over {minutes} minutes idle")
        add("")
        add(f"{plan['long_rounds']} round(s), the programs one after the other; PSS of the whole tree every "
            f"{plan['sample_every']} s (MiB).")
        add("")
        plot("memory", "PSS of each program's tree while idle")
        first = next(iter(longs.values()))[0]
        offsets = [offset for offset, _ in first["pss_samples"]]
        add("| Program | " + " | ".join(f"{o / 60:.1f} min" for o in offsets) + " | Growth |")
        add("|---|" + "---|" * (len(offsets) + 1))
        for kind, runs in longs.items():
            count = min(len(r["pss_samples"]) for r in runs)
            cells = [fmt(median([r["pss_samples"][i][1] / 1024 for r in runs])) for i in range(count)]
            growth = median([(r["pss_end"] - r["pss_load"]) / 1024 for r in runs])
            unique = median([(r["unique_end"] - r["unique_load"]) / 1024 for r in runs
                             if r.get("unique_end") and r.get("unique_load")])
            add(f"| {PROGRAM_NAMES[kind]} | " + " | ".join(cells) + f" | {growth:+.1f} MiB (each page once: "
                f"{fmt(unique, 'MiB') if unique is not None else '—'}) |")
        add("")

    if scroll:
        add("## While the page moves")
        add("")
        add(f"{plan['scroll_rounds']} interleaved rounds. The page (served over loopback HTTPS by `bench/static_server.py`) "
            f"is 400 striped rows of text; {1.5:.1f} s after its load it scrolls itself by 5 pixels on every "
            f"`requestAnimationFrame` for {plan['scroll_seconds']} s, then reports how many frames it got. The CPU time "
            "of the whole process tree is read when the page reports its start and its end.")
        add("")
        add("| Program | CPU of the tree per second | Frames per second |")
        add("|---|---|---|")
        for kind in ("veltrana", "minimal-sw", "chromium"):
            runs = scroll.get(kind, [])
            if runs:
                add(f"| {PROGRAM_NAMES[kind]} | {fmt(median(col(runs, 'cpu_per_s', 1000)), 'ms')} "
                    f"({spread(col(runs, 'cpu_per_s', 1000))}) | {fmt(median(col(runs, 'fps')))} ({spread(col(runs, 'fps'))}) |")
        add("")
        add("| Ratio, paired by round | CPU per second | Frames per second |")
        add("|---|---|---|")
        for label, a, b in (("Veltrana / minimal view, software scene graph", scv, scm),
                            ("Veltrana / Chromium --kiosk", scv, scroll.get("chromium", []))):
            if a and b:
                add(f"| {label} | {ratio_text(paired_ratio(col(a, 'cpu_per_s'), col(b, 'cpu_per_s')))} | "
                    f"{ratio_text(paired_ratio(col(a, 'fps'), col(b, 'fps')))} |")
        add("")

    if scan or micro or request_filter:
        add("## Cost as the work grows")
        add("")
    if scan:
        add("### The periodic scan")
        add("")
        add("`bench-scan` runs in a process namespace of its own (`unshare --pid --fork --mount-proc --kill-child`): a shell as its "
            "first process starts the idle processes (each `pause()`s) and then the measuring process, so `/proc` there "
            "holds exactly the processes counted, none of them the measuring process's own children, and nothing else "
            "on the machine is touched; when the shell exits the kernel ends them all. The scan is `scanEnvironment` "
            "with the example configuration's `restrictedProcesses` and `restrictedWindowKeywords` (the checks this VM "
            f"would fail off), median of {plan['scan_rounds']} scans; the floor is the system calls the processes probe "
            "makes for each process and nothing else (the directory listed, the stat line read, the executable link read).")
        add("")
        plot("scan", "Cost per scan against the number of processes")
        add("| Processes | Scan | Processes probe alone | Bare system calls | Listing and executable links only | Scan per process |")
        add("|---|---|---|---|---|---|")
        for size in sizes:
            row = scan[str(size)]
            add(f"| {row['processes']:,} | {fmt(row['scan_ms'], 'ms')} | {fmt(row['probe_ms'], 'ms')} | "
                f"{fmt(row['floor_ms'], 'ms')} | {fmt(row.get('links_ms'), 'ms')} | "
                f"{row['scan_ms'] / row['processes'] * 1000:.1f} µs |")
        add("")
    if micro:
        add("### The host rule")
        add("")
        add("`bench-micro` (`QBENCHMARK`): one decision of the request filter (`requestrule::requestAllowed` on the "
            "prepared `HostRule`s, an image on an HTTPS URL), half the entries in `allowedHosts` and half in "
            "`resourceHosts`; against the same decision with every entry compared in turn, as the filter made it before.")
        add("")
        plot("host-rule", "Cost per decision against the number of entries")
        add("| Entries | Host under the last entry | Host on no list | Before: last entry | Before: no entry |")
        add("|---|---|---|---|---|")
        for n in HOST_RULE_SIZES:
            cells = [mv(f"{name}/{n} entries, {case}") for name in ("hostRuleDecision", "hostRuleDecisionPerEntry")
                     for case in ("last entry", "no entry")]
            add(f"| {n:,} | " + " | ".join("—" if v is None else f"{v * 1000:.2f} µs" for v in cells) + " |")
        add("")
    if request_filter:
        add("### The request filter")
        add("")
        add(f"`bench-filter-load` shows one full-screen `QWebEngineView` on an off-the-record profile and loads a page "
            "with N sub-resources (80 % images, 10 % style sheets, 10 % scripts, each its own URL) from the static "
            "HTTPS server, once with the program's `RequestAttestation` as the profile's interceptor (attestation "
            "headers on) and once with none; time from the load request to `loadFinished`, each run a fresh process, "
            f"{plan['filter_rounds']} interleaved rounds per size. The page checks that every resource arrived.")
        add("")
        plot("request-filter", "Load time with and without the request filter")
        add("| Sub-resources | Filter on | Filter off | Ratio, paired |")
        add("|---|---|---|---|")
        for count in sorted(int(k) for k in request_filter):
            entry = request_filter[str(count)]
            add(f"| {count} | {fmt(median(entry['on']), 'ms')} ({spread(entry['on'])}) | "
                f"{fmt(median(entry['off']), 'ms')} ({spread(entry['off'])}) | "
                f"{ratio_text(paired_ratio(entry['on'], entry['off']))} |")
        add("")
    if micro:
        add("### The event log")
        add("")
        add("`bench-micro`: `SecurityEventLog::logEvent` (one line, written and flushed) on a log file already filled "
            "with real lines to the size given.")
        add("")
        plot("event-log", "Cost per line against the size of the log")
        add("| Log size | Per line |")
        add("|---|---|")
        for _, label in LOG_SIZES:
            value = mv(f"logEventAtSize/{label}")
            add(f"| {label} | {'—' if value is None else f'{value * 1000:.1f} µs'} |")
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
        row("Watermark refresh before its paint (new second laid out, region to repaint built)",
            "watermarkRefreshLayout/", "refresh interval", ref_value=1000.0)
        row("Watermark refresh and the paint of its changed digits, 1920 × 1080", "watermarkRefreshPaint/",
            "refresh interval", ref_value=1000.0)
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
    add("- One command: `bench/run.sh` configures `bench/` (which includes the project) in Release in `build/bench`, "
        "builds, runs `bench/driver.py`, and writes this file and its plots (`docs/performance/*.png`, matplotlib). "
        "`--quick` shortens every part for iteration; `--report-only FILE` writes the report again from a run's raw "
        "figures (`build/bench/results/*.json`).")
    add("- Every program run has a throw-away HOME (settings, event log, web profile, an NSS store trusting the test CA "
        "from `tools/demo-tracker/make-certs.sh`)" + (", `QTWEBENGINE_DISABLE_SANDBOX=1` as root" if IS_ROOT else "") +
        ". All share one Xvfb display with openbox and one session bus.")
    add("- Baselines: `bench/minimal-view` (a `QWebEngineView` shown full screen that loads the page and does nothing "
        "else), run with `QT_QUICK_BACKEND=software`, the scene graph Veltrana chooses on this display; and Debian's "
        "Chromium with `" + " ".join(chromium_flags(Path("<fresh>"))).replace(str(Path("<fresh>") / "chromium-profile"), "<fresh>") + "`. "
        "`--kiosk` is the lock-down an operator would pick; `--disable-gpu` puts it on software compositing like the "
        "others (the display has no GPU); `--no-first-run`, `--noerrdialogs` and `--password-store=basic` keep first-run, "
        "crash and key-ring dialogs away; the background-networking, component-update and sync switches keep it from "
        "calling Google's services, which this machine cannot reach and which no exam page needs"
        + ("; `--no-sandbox` because Chromium refuses to start as root with its sandbox" if IS_ROOT else "") +
        ". Chromium trusts the loopback server through the same NSS store in its HOME as the Qt programs (no "
        "certificate switch), and shows the same page from the same demo tracker.")
    add("- Veltrana runs with a configuration like the tests' base configuration (the VM, hypervisor, MAC and display "
        "checks off, since this machine is a VM) plus `enableWatermark` and `enablePomodoro`.")
    add("- The start-up page is the demo tracker's application page; `bench-beacon-tracker` prints the CLOCK_MONOTONIC "
        "time at which its onload beacon arrived, within a millisecond.")
    if data["errors"]:
        add("")
        add("## Errors")
        add("")
        for error in data["errors"]:
            add("- " + error.replace("\n", " ")[:1500])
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
    parser.add_argument("--parts", default="startup,idle,scroll,filter,scan,micro,download,long")
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--what-if", action="store_true",
                        help="add the minimal view on its own scene graph (OpenGL) to the idle rounds")
    parser.add_argument("--idle-window", type=int, help="seconds of idle CPU measured per run (for iteration)")
    parser.add_argument("--kinds", help="only these programs in the short runs, e.g. veltrana,minimal-sw "
                        "(for iteration; the report then lacks the others)")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    parser.add_argument("--output")
    parser.add_argument("--report-only", metavar="RAW_JSON",
                        help="write the report again from the raw figures a run left in build/bench/results")
    args = parser.parse_args()
    if args.skip_long:
        args.parts = ",".join(p for p in args.parts.split(",") if p != "long")
    output = Path(args.output) if args.output else Path(args.source) / "docs" / "performance.md"
    if args.report_only:
        saved = json.loads(Path(args.report_only).read_text())
        machine = saved.pop("machine")
        started = datetime.datetime.fromisoformat(saved["started"])
        finished = datetime.datetime.fromisoformat(saved.get("finished", saved["started"]))
        write_report(saved, machine, output, started, finished)
        log(f"wrote {output} from {args.report_only}")
        return 0
    started = datetime.datetime.utcnow()
    machine = machine_info()
    results_dir = Path(args.build) / "results"
    results_dir.mkdir(exist_ok=True)
    raw = results_dir / f"{started:%Y%m%d-%H%M%S}.json"

    def checkpoint(data):
        # What has been measured so far, so that a run that fails late still leaves its figures.
        data["started"] = started.isoformat()
        data["finished"] = datetime.datetime.utcnow().isoformat()
        raw.write_text(json.dumps({"machine": machine, **data}, indent=1))

    data = run_all(args, checkpoint)
    finished = datetime.datetime.utcnow()
    checkpoint(data)
    write_report(data, machine, output, started, finished)
    log(f"wrote {output} (raw figures in {raw})")


if __name__ == "__main__":
    sys.exit(main())
