#!/usr/bin/env python3
"""What velmora-idle costs while it waits, on each idle source this machine can run, and how
soon after the idle notification the saver's window is up.

While it waits: velmora-idle runs with a time longer than the measurement, so nothing is due;
after a warm-up, its voluntary context switches (wakeups), its CPU time (schedstat) and its peak
resident memory (VmHWM) over the measured seconds. Sources: the X server's screen-saver timer on
Xvfb, with and without a session bus (whose org.freedesktop.ScreenSaver it then serves), and
sway's org_kde_kwin_idle; and on Xvfb with a session bus and a system bus (logind's stand-in on
it) while unrelated clients join and leave both. The delay: on Xvfb, idle_probe hears the same
notification as the launcher and the map of the saver's window; a click ends the saver before
the next round. It is timed with no bus, with every service the launcher asks answering
(stand-ins of gnome-session, Plasma's policy agent and logind), and with one of them, in
gnome-session's place, that never answers. bench/run-idle.sh builds and calls this script.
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
# The launcher's bound on a question to another service (platform/idle/bus_question.h).
BOUND_MS = 2000.0
GOALS = {"wakeups_per_s": 0.0, "peak_rss_mb": 3.0, "delay_ms": 50.0,
         "unanswered_delay_ms": BOUND_MS + 50.0}
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SYSTEM_BUS_POLICY = os.path.join(SOURCE, "tests", "idle", "helpers", "system-bus.conf")


def bus_daemon(work, system=False):
    """A dbus-daemon of its own: the session's, or a system bus with the tests' policy."""
    if system:
        folder = tempfile.mkdtemp(prefix="system-bus-", dir=work)
        arguments = ["--config-file=" + SYSTEM_BUS_POLICY, "--address=unix:dir=" + folder]
    else:
        arguments = ["--session"]
    daemon = subprocess.Popen(["dbus-daemon", "--nofork", "--print-address=1", *arguments],
                              stdout=subprocess.PIPE)
    address = measure.read_line(daemon.stdout.fileno(), 10.0)
    if not address:
        daemon.kill()
        measure.fail("dbus-daemon did not start")
    return daemon, address.strip()


def session_bus(work):
    return bus_daemon(work)


class Helper:
    """One of the tests' programs on a bus (tests/idle/helpers), once it has said "ready"."""

    def __init__(self, build, name, env, arguments=()):
        self.process = subprocess.Popen(
            [os.path.join(build, "bench", "idle_helpers", name), *arguments], env=env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            measure.fail(f"{name} did not start")

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def stop(self):
        self.process.kill()
        self.process.wait()


class Buses:
    """A session bus with the stand-ins of the desktops' inhibit records, and a system bus with
    logind's: every service the launcher asks answers, or with `silent`, gnome-session's name is
    owned by a client that never answers."""

    def __init__(self, build, work, silent=False):
        self.daemons, self.helpers = [], []
        session, self.session = bus_daemon(work)
        system, self.system = bus_daemon(work, system=True)
        self.daemons += [session, system]
        env = {"PATH": "/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS": self.session,
               "DBUS_SYSTEM_BUS_ADDRESS": self.system}
        self.helpers.append(Helper(build, "velmora_logind_stand_in", env))
        self.helpers.append(Helper(build, "velmora_desktop_inhibit_stand_in", env, ["plasma"]))
        if silent:
            # It takes the name, then reads its input alone: the launcher's calls wait for ever.
            caller = Helper(build, "velmora_dbus_caller", env)
            if not caller.ask("own org.gnome.SessionManager").startswith("owned "):
                measure.fail("the silent client did not take gnome-session's name")
            self.helpers.append(caller)
        else:
            self.helpers.append(Helper(build, "velmora_desktop_inhibit_stand_in", env, ["gnome"]))

    def environment(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.session, "DBUS_SYSTEM_BUS_ADDRESS": self.system}

    def stop(self):
        for process in self.helpers + self.daemons:
            (process.stop if isinstance(process, Helper) else process.kill)()
        for daemon in self.daemons:
            daemon.wait()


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
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(work, "no-system-bus")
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
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent",
               "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent"}
        return waiting_cost([launcher, "--timeout", "3600"], env, seconds, sway.user.pw_uid)
    finally:
        sway.stop()


def churn_wakeups(launcher, build, work, clients):
    """The waiting launcher's wakeups while `clients` unrelated programs join and leave each
    bus, one after the other."""
    server = measure.Server(1920, 1080, work)
    buses = Buses(build, work)
    env = {"PATH": "/usr/bin:/bin", "DISPLAY": server.display, "XDG_RUNTIME_DIR": work,
           **buses.environment()}
    process = subprocess.Popen([launcher, "--timeout", "3600"], env=env,
                               stderr=subprocess.DEVNULL)
    try:
        time.sleep(WARM_UP_S)
        before = measure.task_counters(process.pid)
        start = time.monotonic_ns()
        for _ in range(clients):
            for bus in ("--session", "--system"):
                subprocess.run(["dbus-send", bus, "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"],
                               env=env, stdout=subprocess.DEVNULL, check=True)
        after = measure.task_counters(process.pid)
        elapsed_s = (time.monotonic_ns() - start) / 1e9
    finally:
        process.terminate()
        process.wait(10)
        buses.stop()
        server.stop()
    return {"wakeups": sum(after[t][1] - before.get(t, (0, 0))[1] for t in after),
            "seconds": elapsed_s}


def delays(launcher, probe, rounds, work, buses=None):
    server = measure.Server(1920, 1080, work)
    env = {"PATH": "/usr/bin:/bin", "DISPLAY": server.display, "XDG_RUNTIME_DIR": work,
           "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(work, "no-bus"),
           "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(work, "no-system-bus")}
    if buses:
        env.update(buses.environment())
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
    parser.add_argument("--clients", type=int, default=100,
                        help="unrelated clients that join and leave each bus")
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
    churns = [churn_wakeups(launcher, args.build, work, args.clients) for _ in range(args.rounds)]
    timed = {}
    for name, silent in (("no bus", None), ("every service answering", False),
                         ("one service never answering", True)):
        buses = Buses(args.build, work, silent) if silent is not None else None
        try:
            timed[name] = delays(launcher, probe, args.delays, work, buses)
        finally:
            if buses:
                buses.stop()

    print(f"velmora-idle while it waits: medians of {args.rounds} rounds of {args.seconds:.0f} s")
    print(f"{'source':40} {'wakeups/s':>10} {'CPU %':>8} {'peak MB':>8}")
    for name, results in runs.items():
        median = {key: statistics.median(r[key] for r in results) for key in results[0]}
        print(f"{name:40} {median['wakeups_per_s']:10.3f} {median['cpu_percent']:8.4f} "
              f"{median['peak_rss_mb']:8.2f}")
    print(f"goals: {GOALS['wakeups_per_s']:.0f} wakeups/s, at most {GOALS['peak_rss_mb']:.0f} MB")
    print(f"while {args.clients} unrelated clients joined and left the session bus and the "
          f"system bus, each: wakeups per round "
          f"{', '.join(str(c['wakeups']) for c in churns)} (median "
          f"{statistics.median(c['wakeups'] for c in churns)}, over "
          f"{statistics.median(c['seconds'] for c in churns):.1f} s; goal 0)")
    for name, spells in timed.items():
        goal = GOALS["unanswered_delay_ms" if "never" in name else "delay_ms"]
        print(f"idle notification to the saver's window mapped, Xvfb, {name}, {len(spells)} "
              f"spells: median {statistics.median(spells):.1f} ms, largest {max(spells):.1f} ms "
              f"(goal {goal:.0f} ms)")
    shutil.rmtree(os.path.dirname(launcher), ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
