#!/usr/bin/env python3
"""What velmora-idle costs while it waits, on each idle source this machine can run, and how
soon after the idle notification the saver's window is up.

While it waits: velmora-idle runs with a time longer than the measurement, so nothing is due;
after a warm-up, its voluntary context switches (wakeups), its CPU time (schedstat) and its peak
resident memory (VmHWM) over the measured seconds. Sources: the X server's screen-saver timer on
Xvfb, with and without a session bus (whose org.freedesktop.ScreenSaver it then serves), and
sway's org_kde_kwin_idle. The delay: on Xvfb, idle_probe hears the same notification as the
launcher and the map of the saver's window; a click ends the saver before the next round.
bench/run-idle.sh builds and calls this script.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import measure
import sway_session

WARM_UP_S = 2.0
GOALS = {"wakeups_per_s": 0.0, "peak_rss_mb": 3.0, "delay_ms": 50.0}


def session_bus(work):
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE)
    address = measure.read_line(daemon.stdout.fileno(), 10.0)
    if not address:
        daemon.kill()
        measure.fail("dbus-daemon did not start")
    return daemon, address.strip()


def install(build, work):
    """velmora-idle and the saver it starts, in a folder of their own that another user reaches."""
    folder = tempfile.mkdtemp(prefix="velmora-bench-idle-", dir="/tmp")
    os.chmod(folder, 0o755)
    for name in ("velmora", "velmora-idle"):
        shutil.copy2(os.path.join(build, name), folder)
    return os.path.join(folder, "velmora-idle")


def waiting_cost(command, env, seconds, user=None):
    process = subprocess.Popen(command, env=env, stderr=subprocess.DEVNULL, user=user,
                               group=user, extra_groups=[] if user is not None else None)
    try:
        time.sleep(WARM_UP_S)
        if process.poll() is not None:
            measure.fail(f"{command[0]} ended at once with {process.returncode}")
        before = measure.task_counters(process.pid)
        start = time.monotonic_ns()
        time.sleep(seconds)
        after = measure.task_counters(process.pid)
        elapsed_s = (time.monotonic_ns() - start) / 1e9
        peak_kb = measure.status_kb(process.pid, "VmHWM")
    finally:
        process.terminate()
        process.wait(10)
    run_ns = sum(after[t][0] - before.get(t, (0, 0))[0] for t in after)
    switches = sum(after[t][1] - before.get(t, (0, 0))[1] for t in after)
    return {"wakeups_per_s": switches / elapsed_s, "cpu_percent": 100 * run_ns / 1e9 / elapsed_s,
            "peak_rss_mb": peak_kb / 1024}


def x11_costs(launcher, seconds, work, with_bus):
    server = measure.Server(1920, 1080, work)
    daemon = None
    try:
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": server.display, "XDG_RUNTIME_DIR": work}
        if with_bus:
            daemon, env["DBUS_SESSION_BUS_ADDRESS"] = session_bus(work)
        else:
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(work, "no-bus")
        return waiting_cost([launcher, "--timeout", "3600"], env, seconds)
    finally:
        if daemon:
            daemon.kill()
            daemon.wait()
        server.stop()


def sway_costs(launcher, seconds, work):
    sway = sway_session.Sway(1920, 1080, work, with_xwayland=False)
    try:
        env = {"PATH": "/usr/bin:/bin", **sway.wayland_environment(),
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
        return waiting_cost([launcher, "--timeout", "3600"], env, seconds, sway.user.pw_uid)
    finally:
        sway.stop()


def delays(launcher, probe, rounds, work):
    server = measure.Server(1920, 1080, work)
    env = {"PATH": "/usr/bin:/bin", "DISPLAY": server.display, "XDG_RUNTIME_DIR": work,
           "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(work, "no-bus")}
    saver = os.path.join(os.path.dirname(launcher), "velmora")
    results = []
    process = subprocess.Popen([launcher, "--timeout", "1"], env=env, stderr=subprocess.DEVNULL)
    try:
        for _ in range(rounds):
            listener = subprocess.Popen([probe], env=env, stdout=subprocess.PIPE, text=True)
            if listener.stdout.readline().strip() != "ready":
                measure.fail("idle_probe did not start")
            # Input now, so that the next idle spell starts after the probe listens.
            subprocess.run(["xdotool", "mousemove_relative", "--", "5", "5"], env=env, check=True)
            line = listener.stdout.readline().strip()
            listener.wait(10)
            if not line:
                measure.fail("idle_probe saw no saver")
            results.append(float(line))
            # A click ends the saver; a drop under the pointer ignores it, so a few.
            for _ in range(5):
                subprocess.run(["xdotool", "click", "1"], env=env, check=True)
                time.sleep(0.3)
                if not running(saver):
                    break
    finally:
        process.terminate()
        process.wait(10)
        server.stop()
    return results


def running(binary):
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe") == binary:
                with open(f"/proc/{pid}/stat") as f:
                    if f.read().rsplit(")", 1)[1].split()[0] != "Z":
                        return True
        except OSError:
            continue
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--rounds", type=int, default=3, help="rounds of the waiting costs")
    parser.add_argument("--delays", type=int, default=9, help="idle spells timed on Xvfb")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="velmora-bench-idle-work-")
    os.chmod(work, 0o700)
    launcher = install(args.build, work)
    probe = os.path.join(args.build, "bench", "idle_probe")

    sources = {
        "X11 (Xvfb), no session bus": lambda: x11_costs(launcher, args.seconds, work, False),
        "X11 (Xvfb), serving D-Bus inhibits": lambda: x11_costs(launcher, args.seconds, work, True),
        "sway 1.7, org_kde_kwin_idle": lambda: sway_costs(launcher, args.seconds, work),
    }
    runs = {name: [] for name in sources}
    for _ in range(args.rounds):
        for name, run in sources.items():
            runs[name].append(run())
    timed = delays(launcher, probe, args.delays, work)

    print(f"velmora-idle while it waits: medians of {args.rounds} rounds of {args.seconds:.0f} s")
    print(f"{'source':40} {'wakeups/s':>10} {'CPU %':>8} {'peak MB':>8}")
    for name, results in runs.items():
        median = {key: statistics.median(r[key] for r in results) for key in results[0]}
        print(f"{name:40} {median['wakeups_per_s']:10.3f} {median['cpu_percent']:8.4f} "
              f"{median['peak_rss_mb']:8.2f}")
    print(f"goals: {GOALS['wakeups_per_s']:.0f} wakeups/s, at most {GOALS['peak_rss_mb']:.0f} MB")
    print(f"idle notification to the saver's window mapped, Xvfb, {len(timed)} spells: "
          f"median {statistics.median(timed):.1f} ms, largest {max(timed):.1f} ms "
          f"(goal {GOALS['delay_ms']:.0f} ms)")
    shutil.rmtree(os.path.dirname(launcher), ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
