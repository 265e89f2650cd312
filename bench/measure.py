#!/usr/bin/env python3
"""What the saver costs while it runs, measured side by side with the floor program.

Each run gets its own Xvfb. The saver and the floor take turns (floor, saver, floor, saver, ...),
and every figure is the median over the runs; the CPU ratio is taken pair by pair. bench/run.sh
builds everything and calls this script; see bench/README.md for the method.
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
    "cpu_ratio": 1.15,
    "wakeups_per_s": 70.0,
    "peak_rss_mb": 28.0,
    "rss_growth_mb": 2.0,
    "ticks_per_s": (49.5, 50.5),
    "tick_p99_ms": 25.0,
    "black_ms": 100.0,
    "drops_ms": 130.0,
    "soak_spread_mb": 1.0,
}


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

def task_counters(pid):
    """Per thread: nanoseconds on a CPU and voluntary context switches."""
    counters = {}
    base = f"/proc/{pid}/task"
    for tid in os.listdir(base):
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
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    fail(f"/proc/{pid}/status has no {field}")


def snapshot(program_pid, server_pid):
    start = time.monotonic_ns()
    program = task_counters(program_pid)
    server = task_counters(server_pid)
    return {"t": (start + time.monotonic_ns()) // 2, "program": program, "server": server}


def difference(before, after, index):
    """Summed over threads; a thread born in between counts from zero."""
    return sum(value[index] - before.get(tid, (0, 0))[index] for tid, value in after.items())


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


def run_once(kind, command, size, args, work):
    width, height = size
    server = Server(width, height, work)
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=work)
    os.chmod(runtime, 0o700)
    env = dict(os.environ, DISPLAY=server.display, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    tick_log = None
    if kind == "velmora" and not args.soak:
        tick_log = os.path.join(runtime, "ticks")
        with open(tick_log, "wb") as f:
            f.write(bytes(8 * (TICK_SLOTS + 1)))
        env["VELMORA_TICK_LOG"] = tick_log
    probe = subprocess.Popen([args.probe, *command], env=env, stdout=subprocess.PIPE,
                             cwd=os.path.dirname(command[0]))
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
        if args.soak:
            result["rss_mb"] = soak(pid, args.minutes)
        else:
            before = snapshot(pid, server.process.pid)
            sleep_until(before["t"] + int(MEASURE_S * 1e9))
            after = snapshot(pid, server.process.pid)
            span = after["t"] - before["t"]
            result["program_cpu"] = 100.0 * difference(before["program"], after["program"], 0) / span
            result["server_cpu"] = 100.0 * difference(before["server"], after["server"], 0) / span
            result["total_cpu"] = result["program_cpu"] + result["server_cpu"]
            result["wakeups_per_s"] = difference(before["program"], after["program"], 1) / (span / 1e9)
            result["threads"] = len(after["program"])
        result["peak_rss_mb"] = status_kb(pid, "VmHWM") / 1024
        os.kill(pid, signal.SIGTERM)
        probe.wait(10)
        if tick_log:
            result.update(tick_figures(read_ticks(tick_log), before["t"], after["t"], exec_ns))
        return result
    finally:
        if probe.poll() is None:
            probe.kill()
            probe.wait()
        server.stop()
        shutil.rmtree(runtime, ignore_errors=True)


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


def summarise(runs_by_size):
    summary = {}
    for size, runs in runs_by_size.items():
        floor = [r for r in runs if r["program"] == "floor"]
        saver = [r for r in runs if r["program"] == "velmora"]
        ratios = [s["total_cpu"] / f["total_cpu"] for f, s in zip(floor, saver)]
        summary[size] = {"floor": medians(floor), "velmora": medians(saver),
                         "cpu_ratios": ratios, "cpu_ratio": statistics.median(ratios)}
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


def print_table(summary, tick):
    sizes = list(summary)
    head = f"{'':34}" + "".join(f"{s.replace('x', ' x '):>26}" for s in sizes)
    print(head)
    print(f"{'figure':34}" + f"{'floor':>9}{'velmora':>9}{'':>8}" * len(sizes) + "  goal")
    big, small = (summary[s]["velmora"] for s in (sizes[-1], sizes[0]))
    rows = [
        ("program CPU, % of a core", "program_cpu", 2, None),
        ("X server CPU, % of a core", "server_cpu", 2, None),
        ("total CPU, % of a core", "total_cpu", 2, None),
        ("wakeups per second", "wakeups_per_s", 1, lambda v: v <= GOALS["wakeups_per_s"]),
        ("program threads", "threads", 0, None),
        ("peak resident memory, MB", "peak_rss_mb", 1, lambda v: v <= GOALS["peak_rss_mb"]),
        ("ticks per second", "ticks_per_s", 2,
         lambda v: GOALS["ticks_per_s"][0] <= v <= GOALS["ticks_per_s"][1]),
        ("tick interval median, ms", "tick_median_ms", 2, None),
        ("tick interval 99th pct, ms", "tick_p99_ms", 2, lambda v: v <= GOALS["tick_p99_ms"]),
        ("tick interval max, ms", "tick_max_ms", 2, None),
        ("exec to black screen, ms", "black_ms", 1, lambda v: v <= GOALS["black_ms"]),
        ("exec to first drops, ms", "drops_ms", 1, lambda v: v <= GOALS["drops_ms"]),
        ("exec to first tick (in program), ms", "first_tick_ms", 1, None),
        ("drops in the first frame", "drops_seen", 0, None),
    ]
    goal_text = {
        "wakeups_per_s": f"<= {GOALS['wakeups_per_s']:.0f}",
        "peak_rss_mb": f"<= {GOALS['peak_rss_mb']:.0f}",
        "ticks_per_s": "50 +- 1 %",
        "tick_p99_ms": f"<= {GOALS['tick_p99_ms']:.0f}",
        "black_ms": f"<= {GOALS['black_ms']:.0f}",
        "drops_ms": f"<= {GOALS['drops_ms']:.0f}",
    }
    for label, key, digits, goal in rows:
        line = f"{label:34}"
        for size in sizes:
            f, s = summary[size]["floor"].get(key), summary[size]["velmora"].get(key)
            mark = "" if goal is None or s is None else verdict(goal(s))
            line += f"{fmt(f, digits):>9}{fmt(s, digits):>9}{mark:>8}"
        print(line + ("  " + goal_text[key] if key in goal_text else ""))
    line = f"{'total CPU / floor, pair by pair':34}"
    for size in sizes:
        ratio = summary[size]["cpu_ratio"]
        pairs = " ".join(f"{r:.2f}" for r in summary[size]["cpu_ratios"])
        line += f"{pairs:>18}{verdict(ratio <= GOALS['cpu_ratio']):>8}"
    print(line + f"  <= {GOALS['cpu_ratio']}")
    line = f"{'  median of the pairs':34}"
    for size in sizes:
        line += f"{'':>9}{summary[size]['cpu_ratio']:>9.2f}{'':>8}"
    print(line)
    if len(sizes) > 1:
        growth = big["peak_rss_mb"] - small["peak_rss_mb"]
        print(f"{'peak memory, largest - smallest, MB':34}{'':>9}{growth:>9.1f}"
              f"{verdict(growth <= GOALS['rss_growth_mb']):>8}  <= {GOALS['rss_growth_mb']:.0f}")
    if tick:
        print(f"{'Tick with 15 drops (microbenchmark)':34}{tick['ns_per_tick']:>18.1f} ns")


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


# --- main -----------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="build directory with VELMORA_BENCH=ON")
    parser.add_argument("--floor", required=True, help="the floor program, built")
    parser.add_argument("--pairs", type=int, default=3, help="floor/saver pairs per size")
    parser.add_argument("--sizes", default=",".join(f"{w}x{h}" for w, h in SIZES))
    parser.add_argument("--soak", action="store_true", help="resident memory over a long run")
    parser.add_argument("--minutes", type=float, default=10.0, help="length of the soak")
    parser.add_argument("--json", help="where to write the figures (default: in the build dir)")
    args = parser.parse_args()
    if args.pairs < 1:
        fail("--pairs must be at least 1")
    args.build = os.path.abspath(args.build)
    args.probe = os.path.join(args.build, "bench", "startup_probe")
    for needed in (args.probe, args.floor, os.path.join(args.build, "startup", "velmora")):
        if not os.access(needed, os.X_OK):
            fail(f"{needed} is missing; run bench/run.sh")
    try:
        sizes = [tuple(int(n) for n in s.split("x")) for s in args.sizes.split(",")]
    except ValueError:
        fail(f"--sizes wants WIDTHxHEIGHT[,...], not {args.sizes!r}")
    json_path = args.json or os.path.join(
        args.build, "bench", "soak.json" if args.soak else "results.json")

    work = tempfile.mkdtemp(prefix="velmora-bench-")
    try:
        # The saver reads its settings beside its executable: give it a copy with 15 drops.
        saver = os.path.join(work, "velmora")
        shutil.copy2(os.path.join(args.build, "startup", "velmora"), saver)
        with open(os.path.join(work, "velmora.ini"), "w", newline="") as f:
            f.write(SETTINGS)
        floor = os.path.join(work, "floor")
        shutil.copy2(args.floor, floor)
        machine = {"cores": os.cpu_count(), "kernel": platform.release(),
                   "load_before": os.getloadavg()}

        if args.soak:
            run = run_once("velmora", [saver, "/S"], sizes[0], args, work)
            print_soak(run["rss_mb"])
            report = {"machine": machine, "minutes": args.minutes, "run": run}
        else:
            tick = microbenchmark(os.path.join(args.build, "bench", "tick_benchmark"))
            runs = {}
            for size in sizes:
                label = f"{size[0]}x{size[1]}"
                runs[label] = []
                for pair in range(args.pairs):
                    for kind, command in (("floor", [floor]), ("velmora", [saver, "/S"])):
                        print(f"{label} pair {pair + 1}/{args.pairs}: {kind}", file=sys.stderr)
                        runs[label].append(run_once(kind, command, size, args, work))
            summary = summarise(runs)
            print_table(summary, tick)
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
