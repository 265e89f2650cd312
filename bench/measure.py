#!/usr/bin/env python3
"""What the saver costs while it runs, measured side by side with the floor program.

Each run gets its own Xvfb. The floor, the floor's work on Qt's event loop ("qt floor") and the
saver take turns, round after round, and every figure is the median over the rounds; the CPU ratio
to the floor is taken within each round. bench/run.sh builds everything and calls this script; see
bench/README.md for the method.
"""

import argparse
import json
import os
import platform
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import sway_session

SIZES = [(1920, 1080), (3840, 2160)]
WARM_UP_S = 2.0
MEASURE_S = 10.0
SOAK_SAMPLE_S = 10.0
# About 80 s of ticks: more than a run lasts, so nothing it measures is overwritten.
TICK_SLOTS = 4095
SETTINGS = "\r\n".join([
    "[Velmora]", "15", "", "I know that this is wasting", "valuable allocation space",
    "because of the way DOS messed up,", "but I am currently researching a",
    "way to record the number of drops.", "", "Thank you!"]) + "\r\n"

GOALS = {
    "cpu_ratio": 1.05,
    "wakeups_per_s": 70.0,
    "peak_rss_mb": 5.0,
    "rss_growth_mb": 2.0,
    "ticks_per_s": (49.5, 50.5),
    "tick_p99_ms": 25.0,
    "black_ms": 10.0,
    "drops_ms": 40.0,
    # The Wayland client: its CPU at most the X11 client's in the same round, memory flat.
    "wayland_cpu_ratio": 1.0,
    "wayland_rss_growth_mb": 0.5,
    "soak_spread_mb": 1.0,
    # The Windows build under Wine, whose own cost is in its figures: the shape, not the size.
    "windows_growth": 1.2,
    "windows_ticks_per_s": (49.0, 51.0),
}
WINDOWS = "windows"
WAYLAND = "wayland"
# The X11 builds under XWayland in the same sway as the Wayland client.
XWAYLAND_PREFIX = "xwl "


def fail(message):
    sys.exit(f"bench: {message}")


# --- the X server ---------------------------------------------------------------------------

class Server:
    """An Xvfb of its own, on whatever display number is free."""

    def __init__(self, width, height, work):
        self.log = open(os.path.join(work, f"xvfb-{width}x{height}.log"), "ab")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-noreset", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=self.log, stderr=subprocess.STDOUT)
        os.close(write_end)
        number = read_line(read_end, 10.0)
        os.close(read_end)
        if not number:
            self.stop()
            fail(f"Xvfb did not start at {width} x {height}; see {self.log.name}")
        self.display = ":" + number.strip()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def read_line(fd, timeout):
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return None
        chunk = os.read(fd, 256)
        if not chunk:
            return None
        data += chunk
    return data.decode()


# --- /proc ----------------------------------------------------------------------------------

class Ended(Exception):
    """The measured process ended before the measurement did."""


def task_counters(pid):
    """Per thread: nanoseconds on a CPU and voluntary context switches."""
    counters = {}
    base = f"/proc/{pid}/task"
    try:
        tids = os.listdir(base)
    except FileNotFoundError:
        raise Ended(pid)
    for tid in tids:
        try:
            with open(f"{base}/{tid}/schedstat") as f:
                run_ns = int(f.read().split()[0])
            with open(f"{base}/{tid}/status") as f:
                switches = next(int(line.split()[1]) for line in f
                                if line.startswith("voluntary_ctxt_switches:"))
        except (FileNotFoundError, ProcessLookupError):
            continue
        counters[tid] = (run_ns, switches)
    return counters


def status_kb(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            lines = f.readlines()
    except FileNotFoundError:
        raise Ended(pid)
    for line in lines:
        if line.startswith(field + ":"):
            return int(line.split()[1])
    fail(f"/proc/{pid}/status has no {field}")


def snapshot(program_pids, server_pid, compositor_pid=None):
    start = time.monotonic_ns()
    program = {}
    for pid in program_pids:
        program.update(task_counters(pid))
    taken = {"program": program}
    if server_pid:
        taken["server"] = task_counters(server_pid)
    if compositor_pid:
        taken["compositor"] = task_counters(compositor_pid)
    taken["t"] = (start + time.monotonic_ns()) // 2
    return taken


def difference(before, after, index):
    """Summed over threads; a thread born in between counts from zero."""
    return sum(value[index] - before.get(tid, (0, 0))[index] for tid, value in after.items())


# --- Wine -----------------------------------------------------------------------------------

class WineSession:
    """The Windows build's Windows session: one prefix, made once as the tests make theirs, whose
    programs are ended after each run, since the next run has an X server of its own."""

    def __init__(self, work):
        self.prefix = os.path.join(work, "wine-prefix")
        self.wineserver = shutil.which("wineserver")
        self.wine = shutil.which("wine")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "windows",
                              "make_wine_prefix.sh")
        if not self.wine or not self.wineserver:
            fail("Wine is missing; scripts/install-deps.sh installs it")
        made = subprocess.run(["bash", script, self.prefix, self.wine, self.wineserver],
                              capture_output=True, text=True)
        if made.returncode != 0:
            fail(f"no Wine prefix: {made.stderr.strip()}")

    def environment(self):
        return {"WINEPREFIX": self.prefix, "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree,mshtml="}

    def server_pids(self):
        pids = []
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{entry}/comm") as f:
                    if f.read().strip() != "wineserver":
                        continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if f"WINEPREFIX={self.prefix}".encode() in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                continue
        return pids

    def end(self):
        subprocess.run([self.wineserver, "--kill"], env=dict(os.environ, **self.environment()))
        subprocess.run([self.wineserver, "--wait"], env=dict(os.environ, **self.environment()))


# --- one run --------------------------------------------------------------------------------

def sleep_until(monotonic_ns):
    left = (monotonic_ns - time.monotonic_ns()) / 1e9
    if left > 0:
        time.sleep(left)


def read_ticks(path):
    with open(path, "rb") as f:
        words = struct.unpack(f"<{TICK_SLOTS + 1}Q", f.read())
    count = words[0]
    kept = min(count, TICK_SLOTS)
    return [words[1 + n % TICK_SLOTS] for n in range(count - kept, count)]


def percentile(values, fraction):
    ordered = sorted(values)
    rank = max(0, min(len(ordered) - 1, int(round(fraction * len(ordered) + 0.5)) - 1))
    return ordered[rank]


def tick_figures(ticks, start_ns, end_ns, exec_ns):
    inside = [t for t in ticks if start_ns <= t < end_ns]
    intervals = [(b - a) / 1e6 for a, b in zip(inside, inside[1:])]
    if len(intervals) < 2:
        return {}
    return {
        "ticks_per_s": len(inside) / ((end_ns - start_ns) / 1e9),
        "tick_median_ms": statistics.median(intervals),
        "tick_p99_ms": percentile(intervals, 0.99),
        "tick_max_ms": max(intervals),
        "first_tick_ms": (ticks[0] - exec_ns) / 1e6 if ticks else None,
    }


def run_once(kind, command, size, args, work, saver, wine=None):
    """wine: the Wine session that runs a Windows build, whose command starts with wine."""
    width, height = size
    server = Server(width, height, work)
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=work)
    os.chmod(runtime, 0o700)
    env = dict(os.environ, DISPLAY=server.display, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    if wine:
        env.update(wine.environment())
    tick_log = None
    if saver and not args.soak:
        tick_log = os.path.join(runtime, "ticks")
        with open(tick_log, "wb") as f:
            f.write(bytes(8 * (TICK_SLOTS + 1)))
        # Wine's Z: drive is the Linux root.
        env["VELMORA_TICK_LOG"] = "Z:" + tick_log if wine else tick_log
    program = command[1] if wine else command[0]
    probe = subprocess.Popen([args.probe, *command], env=env, stdout=subprocess.PIPE,
                             cwd=os.path.dirname(program))
    try:
        line = read_line(probe.stdout.fileno(), 15.0)
        if not line:
            fail(f"{kind} did not start at {width} x {height}")
        seen = dict(item.split("=") for item in line.split())
        pid, exec_ns = int(seen["pid"]), int(seen["exec_ns"])
        result = {"program": kind, "size": f"{width}x{height}"}
        for moment in ("black", "drops"):
            at = int(seen[moment + "_ns"])
            result[moment + "_ms"] = (at - exec_ns) / 1e6 if at >= 0 else None
        result["drops_seen"] = int(seen["drops"])

        sleep_until(exec_ns + int(WARM_UP_S * 1e9))
        # Wine's own cost is the program's: its server does part of every system call.
        companions = wine.server_pids() if wine else []
        try:
            measure(result, pid, server.process.pid, args, companions)
        except Ended:
            status = probe.wait(10)
            fail(f"{kind} ended during the measurement at {width} x {height}, status {status}")
        os.kill(pid, signal.SIGTERM)
        probe.wait(10)
        window = result.pop("start_ns", None), result.pop("end_ns", None)
        if tick_log:
            result.update(tick_figures(read_ticks(tick_log), *window, exec_ns))
        return result
    finally:
        if probe.poll() is None:
            probe.kill()
            probe.wait()
        if wine:
            wine.end()
        server.stop()
        shutil.rmtree(runtime, ignore_errors=True)


def run_in_sway(kind, command, sway, args, work):
    """The Wayland client when kind is WAYLAND, else an X11 build under sway's XWayland. Without
    the probe, which watches an X server's pixels, the first tick is the start-up figure."""
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=work)
    os.chmod(runtime, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb")
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"):
        env.pop(name, None)
    if kind == WAYLAND:
        env.update(sway.wayland_environment())
        server_pid, compositor_pid = None, sway.process.pid
    else:
        env["DISPLAY"] = sway.display
        server_pid, compositor_pid = sway.xwayland_pid, sway.process.pid
    tick_log = os.path.join(runtime, "ticks")
    with open(tick_log, "wb") as f:
        f.write(bytes(8 * (TICK_SLOTS + 1)))
    env["VELMORA_TICK_LOG"] = tick_log
    exec_ns = time.monotonic_ns()
    program = subprocess.Popen(command, env=env, cwd=os.path.dirname(command[0]))
    try:
        result = {"program": kind, "size": sway.size}
        sleep_until(exec_ns + int(WARM_UP_S * 1e9))
        try:
            measure(result, program.pid, server_pid, args, compositor_pid=compositor_pid)
        except Ended:
            fail(f"{kind} ended during the measurement in sway at {sway.size}, "
                 f"status {program.wait(10)}")
        program.terminate()
        program.wait(10)
        window = result.pop("start_ns"), result.pop("end_ns")
        result.update(tick_figures(read_ticks(tick_log), *window, exec_ns))
        return result
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        shutil.rmtree(runtime, ignore_errors=True)


# --- monitor off -----------------------------------------------------------------------------

# Long enough for the saver to have seen that nobody sees it.
SETTLE_S = 1.0
SHOWN, UNSEEN = "shown", "monitor off"


def tick_rate(ticks, start_ns, end_ns):
    """tick_figures, with the rate where too few ticks came for intervals."""
    figures = tick_figures(ticks, start_ns, end_ns, 0)
    figures.setdefault("ticks_per_s", sum(start_ns <= t < end_ns for t in ticks)
                       / ((end_ns - start_ns) / 1e9))
    figures.pop("first_tick_ms", None)
    return figures


def fresh_tick_log(runtime):
    path = os.path.join(runtime, "ticks")
    with open(path, "wb") as f:
        f.write(bytes(8 * (TICK_SLOTS + 1)))
    return path


def run_unseen_x11(build, command, size, args, work, hidden):
    """The saver on Xvfb, hidden (when asked) by a window of another client that covers the
    screen: Xvfb has no DPMS, and a covered saver is the unseen case an X server tells of."""
    width, height = size
    server = Server(width, height, work)
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=work)
    os.chmod(runtime, 0o700)
    env = dict(os.environ, DISPLAY=server.display, XDG_RUNTIME_DIR=runtime)
    env.pop("WAYLAND_DISPLAY", None)
    env["VELMORA_TICK_LOG"] = tick_log = fresh_tick_log(runtime)
    exec_ns = time.monotonic_ns()
    program = subprocess.Popen(command, env=env, cwd=os.path.dirname(command[0]))
    cover = None
    try:
        sleep_until(exec_ns + int(WARM_UP_S * 1e9))
        if hidden:
            # Made after the saver's window, so above it; it asks for no event that comes while
            # nothing happens.
            cover = subprocess.Popen(["xev", "-geometry", f"{width}x{height}+0+0"], env=env,
                                     stdout=subprocess.DEVNULL)
            time.sleep(SETTLE_S)
        result = {"program": f"{build}: x11 " + (UNSEEN if hidden else SHOWN),
                  "size": f"{width}x{height}"}
        measure(result, program.pid, server.process.pid, args)
        window = result.pop("start_ns"), result.pop("end_ns")
        result.update(tick_rate(read_ticks(tick_log), *window))
        return result
    finally:
        for process in (cover, program):
            if process and process.poll() is None:
                process.terminate()
                process.wait(10)
        server.stop()
        shutil.rmtree(runtime, ignore_errors=True)


def run_unseen_wayland(build, command, size, args, work):
    """The Wayland client in a sway nested in a headless one, first shown and then with the
    nested sway's only output gone: headless sway 1.7 cannot power an output down (its commit
    fails), so no output at all stands for every output off. The compositor measured is the
    nested sway."""
    outer = sway_session.Sway(*size, work, False)
    nested = None
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=work)
    os.chmod(runtime, 0o700)
    program = None
    try:
        nested = sway_session.Sway(*size, work, False, outer=outer)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"):
            env.pop(name, None)
        env.update(nested.wayland_environment())
        env["VELMORA_TICK_LOG"] = tick_log = fresh_tick_log(runtime)
        exec_ns = time.monotonic_ns()
        program = subprocess.Popen(command, env=env, cwd=os.path.dirname(command[0]))
        sleep_until(exec_ns + int(WARM_UP_S * 1e9))
        results = []
        for state in (SHOWN, UNSEEN):
            if state == UNSEEN:
                outer.close_window_of(nested)
                time.sleep(SETTLE_S)
            result = {"program": f"{build}: wayland " + state, "size": f"{size[0]}x{size[1]}"}
            measure(result, program.pid, None, args, compositor_pid=nested.process.pid)
            window = result.pop("start_ns"), result.pop("end_ns")
            result.update(tick_rate(read_ticks(tick_log), *window))
            results.append(result)
        return results
    finally:
        if program and program.poll() is None:
            program.terminate()
            program.wait(10)
        for sway in (nested, outer):
            if sway:
                sway.stop()
        shutil.rmtree(runtime, ignore_errors=True)


def print_monitor_off(summary, builds, machine):
    print(f"\nmonitor off: {machine['cores']} cores, load {machine['load_before'][0]:.1f} before "
          f"and {machine['load_after'][0]:.1f} after; medians of the rounds")
    rows = [("program CPU, % of a core", "program_cpu"), ("X server CPU, %", "server_cpu"),
            ("compositor CPU, %", "compositor_cpu"), ("wakeups per second", "wakeups_per_s"),
            ("ticks per second", "ticks_per_s")]
    for build in builds:
        names = [f"{build}: {system} {state}" for system in ("x11", "wayland")
                 for state in (SHOWN, UNSEEN)]
        print(f"\n{build}\n| | " + " | ".join(n.split(": ")[1] for n in names) + " |")
        print("|---" * (len(names) + 1) + "|")
        for title, key in rows:
            cells = [fmt(summary[n][key]) if key in summary[n] else "-" for n in names]
            print(f"| {title} | " + " | ".join(cells) + " |")


def monitor_off(args, savers, size, work, machine):
    """savers: (name, command) of each build, measured in every round."""
    runs = []
    for pair in range(args.pairs):
        for build, command in savers:
            print(f"monitor off, round {pair + 1}/{args.pairs}: {build}", file=sys.stderr)
            for hidden in (False, True):
                runs.append(run_unseen_x11(build, command, size, args, work, hidden))
            runs.extend(run_unseen_wayland(build, command, size, args, work))
    machine["load_after"] = os.getloadavg()
    names = sorted({r["program"] for r in runs})
    summary = {name: medians([r for r in runs if r["program"] == name]) for name in names}
    print_monitor_off(summary, [build for build, _ in savers], machine)
    return {"machine": machine, "settle_s": SETTLE_S, "measure_s": MEASURE_S,
            "summary": summary, "runs": runs}


def measure(result, pid, server_pid, args, companions=(), compositor_pid=None):
    """Fills in the figures of a running program, whose CPU includes that of its companion
    processes; the tick log is read once it has ended."""
    if args.soak:
        result["rss_mb"] = soak(pid, args.minutes)
    else:
        before = snapshot([pid, *companions], server_pid, compositor_pid)
        sleep_until(before["t"] + int(MEASURE_S * 1e9))
        after = snapshot([pid, *companions], server_pid, compositor_pid)
        span = after["t"] - before["t"]
        for role in ("program", "server", "compositor"):
            if role in after:
                result[role + "_cpu"] = 100.0 * difference(before[role], after[role], 0) / span
        result["total_cpu"] = sum(result.get(role + "_cpu", 0.0)
                                  for role in ("program", "server", "compositor"))
        result["wakeups_per_s"] = difference(before["program"], after["program"], 1) / (span / 1e9)
        result["threads"] = len(after["program"])
        result["start_ns"], result["end_ns"] = before["t"], after["t"]
    result["peak_rss_mb"] = status_kb(pid, "VmHWM") / 1024


def soak(pid, minutes):
    samples = []
    start = time.monotonic_ns()
    end = start + int(minutes * 60e9)
    while True:
        samples.append({"s": (time.monotonic_ns() - start) / 1e9,
                        "rss_mb": status_kb(pid, "VmRSS") / 1024})
        next_sample = start + int(len(samples) * SOAK_SAMPLE_S * 1e9)
        if next_sample > end:
            return samples
        sleep_until(next_sample)


# --- figures --------------------------------------------------------------------------------

def medians(runs):
    keys = [k for k, v in runs[0].items() if isinstance(v, (int, float)) and not isinstance(v, bool)]
    return {k: statistics.median(r[k] for r in runs if r.get(k) is not None)
            for k in keys if any(r.get(k) is not None for r in runs)}


def summarise(runs_by_size, names):
    summary = {}
    for size, runs in runs_by_size.items():
        by_name = {name: [r for r in runs if r["program"] == name] for name in names}
        summary[size] = {}
        for name in names:
            figures = medians(by_name[name])
            figures["program_cpus"] = [r["program_cpu"] for r in by_name[name]]
            if name != "floor":
                ratios = [r["total_cpu"] / f["total_cpu"] for f, r in zip(by_name["floor"], by_name[name])]
                figures["cpu_ratios"] = ratios
                figures["cpu_ratio"] = statistics.median(ratios)
            summary[size][name] = figures
    return summary


def microbenchmark(path):
    output = subprocess.run([path, "--benchmark_format=json", "--benchmark_min_time=0.5"],
                            check=True, capture_output=True, text=True).stdout
    entry = json.loads(output)["benchmarks"][0]
    return {"name": entry["name"], "ns_per_tick": entry["cpu_time"]}


def fmt(value, digits=2):
    return "-" if value is None else f"{value:.{digits}f}"


def verdict(ok):
    return "ok" if ok else "MISSED"


ROWS = [
    ("program CPU, % of a core", "program_cpu", 2),
    ("X server CPU, % of a core", "server_cpu", 2),
    ("total CPU, % of a core", "total_cpu", 2),
    ("total CPU / floor, median of pairs", "cpu_ratio", 2),
    ("wakeups per second", "wakeups_per_s", 1),
    ("program threads", "threads", 0),
    ("peak resident memory, MB", "peak_rss_mb", 1),
    ("ticks per second", "ticks_per_s", 2),
    ("tick interval median, ms", "tick_median_ms", 2),
    ("tick interval 99th pct, ms", "tick_p99_ms", 2),
    ("tick interval max, ms", "tick_max_ms", 2),
    ("exec to black screen, ms", "black_ms", 1),
    ("exec to first drops, ms", "drops_ms", 1),
    ("exec to first tick (in program), ms", "first_tick_ms", 1),
    ("drops in the first frame", "drops_seen", 0),
]
CHECKS = {
    "cpu_ratio": (lambda v: v <= GOALS["cpu_ratio"], f"<= {GOALS['cpu_ratio']}"),
    "wakeups_per_s": (lambda v: v <= GOALS["wakeups_per_s"], f"<= {GOALS['wakeups_per_s']:.0f}"),
    "peak_rss_mb": (lambda v: v <= GOALS["peak_rss_mb"], f"<= {GOALS['peak_rss_mb']:.0f}"),
    "ticks_per_s": (lambda v: GOALS["ticks_per_s"][0] <= v <= GOALS["ticks_per_s"][1], "50 +- 1 %"),
    "tick_p99_ms": (lambda v: v <= GOALS["tick_p99_ms"], f"<= {GOALS['tick_p99_ms']:.0f}"),
    "black_ms": (lambda v: v <= GOALS["black_ms"], f"<= {GOALS['black_ms']:.0f}"),
    "drops_ms": (lambda v: v <= GOALS["drops_ms"], f"<= {GOALS['drops_ms']:.0f}"),
}
WIDTH = 10


def print_table(summary, names, tick, machine, windows_builds=()):
    sizes = list(summary)
    block = WIDTH * len(names) + 7
    print(f"{'':34}" + "".join(f"{s.replace('x', ' x '):>{block}}" for s in sizes))
    print(f"{'figure':34}" + ("".join(f"{n:>{WIDTH}}" for n in names) + f"{'':7}") * len(sizes)
          + "  goal for velmora")
    for label, key, digits in ROWS:
        line = f"{label:34}"
        for size in sizes:
            for name in names:
                line += f"{fmt(summary[size][name].get(key), digits):>{WIDTH}}"
            value = summary[size]["velmora"].get(key)
            line += f"{verdict(CHECKS[key][0](value)) if key in CHECKS and value is not None else '':>7}"
        print(line + (f"  {CHECKS[key][1]}" if key in CHECKS else ""))
    line = f"{'velmora / floor, pair by pair':34}"
    for size in sizes:
        line += f"{' '.join(f'{r:.2f}' for r in summary[size]['velmora']['cpu_ratios']):>{block}}"
    print(line)
    if len(sizes) > 1:
        small, big = summary[sizes[0]]["velmora"], summary[sizes[-1]]["velmora"]
        growth = big["peak_rss_mb"] - small["peak_rss_mb"]
        print(f"{'velmora peak memory, largest - smallest screen':48} {growth:.1f} MB "
              f"{verdict(growth <= GOALS['rss_growth_mb'])}  (goal <= {GOALS['rss_growth_mb']:.0f})")
    if windows_builds:
        print_windows(summary, sizes, windows_builds)
    if tick:
        print(f"{'Tick with 15 drops (microbenchmark)':48} {tick['ns_per_tick']:.1f} ns")
    print(f"machine: {machine['cores']} cores, load average {machine['load_before'][0]:.2f} "
          f"before the runs, {machine['load_after'][0]:.2f} after")


SWAY_ROWS = [
    ("client CPU, % of a core", "program_cpu", 2),
    ("XWayland CPU, % of a core", "server_cpu", 2),
    ("sway CPU, % of a core", "compositor_cpu", 2),
    ("total CPU, % of a core", "total_cpu", 2),
    ("wakeups per second", "wakeups_per_s", 1),
    ("client threads", "threads", 0),
    ("peak resident memory, MB", "peak_rss_mb", 1),
    ("ticks per second", "ticks_per_s", 2),
    ("tick interval median, ms", "tick_median_ms", 2),
    ("tick interval 99th pct, ms", "tick_p99_ms", 2),
    ("exec to first tick, ms", "first_tick_ms", 1),
]
SWAY_WIDTH = 13
SWAY_CHECKS = {
    "peak_rss_mb": CHECKS["peak_rss_mb"],
    "ticks_per_s": CHECKS["ticks_per_s"],
}


def print_sway_table(summary, names):
    """Headless sway repaints its whole output on every frame whatever a client does, so its own
    share says little about a client."""
    sizes = list(summary)
    block = SWAY_WIDTH * len(names) + 7
    print(f"\n{'in headless sway (pixman)':34}"
          + "".join(f"{s.replace('x', ' x '):>{block}}" for s in sizes))
    print(f"{'figure':34}" + ("".join(f"{n:>{SWAY_WIDTH}}" for n in names) + f"{'':7}")
          * len(sizes) + "  goal for wayland")
    for label, key, digits in SWAY_ROWS:
        line = f"{label:34}"
        for size in sizes:
            for name in names:
                line += f"{fmt(summary[size][name].get(key), digits):>{SWAY_WIDTH}}"
            value = summary[size][WAYLAND].get(key)
            check = SWAY_CHECKS.get(key)
            line += f"{verdict(check[0](value)) if check and value is not None else '':>7}"
        print(line + (f"  {SWAY_CHECKS[key][1]}" if key in SWAY_CHECKS else ""))
    # The X11 client: under XWayland in the same sway, and on its own Xvfb, in the same rounds.
    for other in [n for n in (XWAYLAND_PREFIX + "velmora", "velmora") if n in summary[sizes[0]]]:
        line = f"{'wayland / ' + other + ' client CPU':34}"
        for size in sizes:
            ratios = [w / x for w, x in zip(summary[size][WAYLAND]["program_cpus"],
                                            summary[size][other]["program_cpus"])]
            ratio = statistics.median(ratios)
            line += f"{' '.join(f'{r:.2f}' for r in ratios) + ': ' + f'{ratio:.2f}':>{block - 7}}"
            line += f"{verdict(ratio <= GOALS['wayland_cpu_ratio']):>7}"
        print(line + f"  <= {GOALS['wayland_cpu_ratio']:.2f}, round by round: median")
    if len(sizes) > 1:
        growth = (summary[sizes[-1]][WAYLAND]["peak_rss_mb"]
                  - summary[sizes[0]][WAYLAND]["peak_rss_mb"])
        print(f"{'wayland peak memory, largest - smallest screen':48} {growth:.1f} MB "
              f"{verdict(growth <= GOALS['wayland_rss_growth_mb'])}  "
              f"(goal <= {GOALS['wayland_rss_growth_mb']})")


def print_windows(summary, sizes, builds):
    low, high = GOALS["windows_ticks_per_s"]
    for build in builds:
        for size in sizes:
            ticks = summary[size][build].get("ticks_per_s")
            print(f"{build + ' ticks per second, ' + size.replace('x', ' x '):48} {fmt(ticks)} "
                  f"{verdict(ticks is not None and low <= ticks <= high)}  (goal 50 +- 2 %)")
        if len(sizes) > 1:
            small, big = summary[sizes[0]][build], summary[sizes[-1]][build]
            growth = big["total_cpu"] / small["total_cpu"]
            print(f"{build + ' total CPU, largest / smallest screen':48} {growth:.2f} "
                  f"{verdict(growth <= GOALS['windows_growth'])}  (goal <= {GOALS['windows_growth']})")


def print_soak(samples):
    rss = [s["rss_mb"] for s in samples]
    print(f"{'second':>8}{'resident MB':>14}")
    for s in samples:
        if round(s["s"]) % 60 < SOAK_SAMPLE_S / 2 or s is samples[-1]:
            print(f"{s['s']:>8.0f}{s['rss_mb']:>14.2f}")
    spread = max(rss) - min(rss)
    print(f"first {rss[0]:.2f} MB, last {rss[-1]:.2f} MB, lowest {min(rss):.2f} MB, "
          f"highest {max(rss):.2f} MB: spread {spread:.2f} MB "
          f"{verdict(spread <= GOALS['soak_spread_mb'])} (goal <= {GOALS['soak_spread_mb']:.0f})")


def install_saver(binary, work, name):
    """A copy in a folder of its own, beside a settings file that asks for 15 drops."""
    folder = os.path.join(work, name.replace("/", "_"))
    os.makedirs(folder)
    copy = os.path.join(folder, os.path.basename(binary))
    shutil.copy2(binary, copy)
    with open(os.path.join(folder, "velmora.ini"), "w", newline="") as f:
        f.write(SETTINGS)
    return copy


# --- main -----------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="build directory with VELMORA_BENCH=ON")
    parser.add_argument("--floor", required=True, help="the floor program, built")
    parser.add_argument("--pairs", type=int, default=3, help="rounds (floor, then each saver) per size")
    parser.add_argument("--sizes", default=",".join(f"{w}x{h}" for w, h in SIZES))
    parser.add_argument("--soak", action="store_true", help="resident memory over a long run")
    parser.add_argument("--minutes", type=float, default=10.0, help="length of the soak")
    parser.add_argument("--json", help="where to write the figures (default: in the build dir)")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=BINARY",
                        help="another build of the saver to measure in every round, e.g. before a change")
    parser.add_argument("--windows", metavar="SCR",
                        help="the Windows build (velmora.scr), measured under Wine in every round")
    parser.add_argument("--also-windows", action="append", default=[], metavar="NAME=SCR",
                        help="another Windows build to measure under Wine in every round")
    parser.add_argument("--monitor-off", action="store_true",
                        help="only what the saver costs while nobody can see it, at the first size")
    args = parser.parse_args()
    if args.pairs < 1:
        fail("--pairs must be at least 1")
    args.build = os.path.abspath(args.build)
    args.probe = os.path.join(args.build, "bench", "startup_probe")
    for needed in (args.probe, args.floor, os.path.join(args.build, "velmora")):
        if not os.access(needed, os.X_OK):
            fail(f"{needed} is missing; run bench/run.sh")
    try:
        sizes = [tuple(int(n) for n in s.split("x")) for s in args.sizes.split(",")]
    except ValueError:
        fail(f"--sizes wants WIDTHxHEIGHT[,...], not {args.sizes!r}")
    json_path = args.json or os.path.join(
        args.build, "bench",
        "soak.json" if args.soak else "monitor_off.json" if args.monitor_off else "results.json")

    work = tempfile.mkdtemp(prefix="velmora-bench-")
    try:
        floor = os.path.join(work, "floor")
        shutil.copy2(args.floor, floor)
        programs = [("floor", [floor], False, None),
                    ("qt floor", [os.path.join(args.build, "bench", "qt_floor")], False, None),
                    ("velmora", [install_saver(os.path.join(args.build, "velmora"),
                                               work, "velmora"), "/S"], True, None)]
        for also in args.also:
            name, _, binary = also.partition("=")
            if not name or not os.access(binary, os.X_OK):
                fail(f"--also wants NAME=BINARY, not {also!r}")
            programs.append((name, [install_saver(binary, work, name), "/S"], True, None))
        if args.windows:
            if not os.path.isfile(args.windows):
                fail(f"{args.windows} is missing; scripts/build-windows.sh builds it")
            wine = WineSession(work)
            programs.append((WINDOWS, [wine.wine, install_saver(args.windows, work, WINDOWS), "/S"],
                             True, wine))
            for also in args.also_windows:
                name, _, scr = also.partition("=")
                if not name or not os.path.isfile(scr):
                    fail(f"--also-windows wants NAME=SCR, not {also!r}")
                programs.append((name, [wine.wine, install_saver(scr, work, name), "/S"], True, wine))
        names = [name for name, _, _, _ in programs]
        windows_builds = [name for name, _, _, wine in programs if wine]
        with_xwayland = sway_session.xwayland_installed()
        sway_programs = [(WAYLAND, [programs[2][1][0], "/S"])]
        if with_xwayland:
            sway_programs += [(XWAYLAND_PREFIX + name, command) for name, command, saver, wine
                              in programs if saver and not wine]
        else:
            print("bench: no XWayland (scripts/install-deps.sh --bench installs it); "
                  "the Wayland client alone in sway", file=sys.stderr)
        sway_names = [name for name, _ in sway_programs]
        machine = {"cores": os.cpu_count(), "kernel": platform.release(),
                   "load_before": os.getloadavg()}

        if args.monitor_off:
            savers = [(name, command) for name, command, saver, wine in programs
                      if saver and not wine]
            report = monitor_off(args, savers, sizes[0], work, machine)
        elif args.soak:
            name, command, _, _ = programs[2]
            run = run_once(name, command, sizes[0], args, work, True)
            machine["load_after"] = os.getloadavg()
            print_soak(run["rss_mb"])
            report = {"machine": machine, "minutes": args.minutes, "run": run}
        else:
            tick = microbenchmark(os.path.join(args.build, "bench", "tick_benchmark"))
            runs = {}
            for size in sizes:
                label = f"{size[0]}x{size[1]}"
                runs[label] = []
                for pair in range(args.pairs):
                    for name, command, saver, wine in programs:
                        print(f"{label} round {pair + 1}/{args.pairs}: {name}", file=sys.stderr)
                        runs[label].append(run_once(name, command, size, args, work, saver, wine))
                    sway = sway_session.Sway(*size, work, with_xwayland)
                    try:
                        for name, command in sway_programs:
                            print(f"{label} round {pair + 1}/{args.pairs}: {name} in sway",
                                  file=sys.stderr)
                            runs[label].append(run_in_sway(name, command, sway, args, work))
                    finally:
                        sway.stop()
            machine["load_after"] = os.getloadavg()
            summary = summarise(runs, names + sway_names)
            print_table(summary, names, tick, machine, windows_builds)
            print_sway_table(summary, sway_names)
            report = {"machine": machine, "warm_up_s": WARM_UP_S, "measure_s": MEASURE_S,
                      "goals": GOALS, "tick_benchmark": tick, "summary": summary, "runs": runs}
    finally:
        shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.dirname(os.path.abspath(json_path)), exist_ok=True)
    with open(json_path, "w") as f:
        json.dump(report, f, indent=2)
    print(f"figures written to {json_path}")


if __name__ == "__main__":
    main()
