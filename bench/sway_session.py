"""A headless sway for the benchmark's Wayland rounds, with XWayland running in it when installed.

sway refuses to run as root, so it runs as the tests' unprivileged user (tests/common/test_user.*)
in a home and runtime folder of its own, as tests/wayland/headless_sway.* starts it.
"""

import json
import os
import pwd
import shutil
import subprocess
import tempfile
import time

USER = "velmora-test"
START_S = 10.0


def xwayland_installed():
    return shutil.which("Xwayland") is not None


def ensure_user():
    try:
        return pwd.getpwnam(USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                        USER], check=True)
        return pwd.getpwnam(USER)


class Sway:
    """outer: a Sway that this one runs nested in, with one output WL-1 that is a window of the
    outer one; closing that window takes the output away, which a headless one cannot be."""

    def __init__(self, width, height, work, with_xwayland, outer=None):
        self.user = user = ensure_user()
        # The other user must reach this, so not in the bench's private work folder.
        self.home = tempfile.mkdtemp(prefix="velmora-bench-sway-", dir="/tmp")
        os.chmod(self.home, 0o755)
        self.runtime = os.path.join(self.home, "run")
        os.mkdir(self.runtime, 0o700)
        config = os.path.join(self.home, "config")
        with open(config, "w") as f:
            # force: XWayland up from the start rather than at its first client.
            f.write("xwayland force\n" if with_xwayland else "xwayland disable\n")
        for path in (self.home, self.runtime, config):
            os.chown(path, user.pw_uid, user.pw_gid)
        self.size = f"{width}x{height}"
        self.log = open(os.path.join(work, f"sway-{width}x{height}.log"), "ab")
        self.output = "WL-1" if outer else "HEADLESS-1"
        backend = (dict(WLR_BACKENDS="wayland", WLR_WL_OUTPUTS="1",
                        WAYLAND_DISPLAY=os.path.join(outer.runtime, outer.socket))
                   if outer else dict(WLR_BACKENDS="headless"))
        env = self.environment(WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1", **backend)
        self.process = subprocess.Popen(["sway", "-c", config], env=env, user=user.pw_uid,
                                        group=user.pw_gid, extra_groups=[], stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.socket = self.ipc = None
        self.xwayland_pid = self.display = None
        try:
            self._wait_for_sockets()
            self._set_mode(width, height)
            if with_xwayland:
                self._wait_for_xwayland()
        except Exception:
            self.stop()
            raise

    def _wait_for_sockets(self):
        deadline = time.monotonic() + START_S
        while time.monotonic() < deadline and self.process.poll() is None:
            names = os.listdir(self.runtime)
            sockets = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            if sockets and ipc:
                self.socket, self.ipc = sockets[0], os.path.join(self.runtime, ipc[0])
                if self.message("-t", "get_version") is not None:
                    return
            time.sleep(0.01)
        raise RuntimeError(f"sway did not come up; see {self.log.name}")

    def message(self, *arguments):
        done = subprocess.run(["swaymsg", "-s", self.ipc, *arguments], capture_output=True,
                              text=True, timeout=START_S)
        return done.stdout if done.returncode == 0 else None

    def _set_mode(self, width, height):
        if self.message("output", self.output, "mode", f"{width}x{height}") is None:
            raise RuntimeError("sway did not take the output's mode")
        deadline = time.monotonic() + START_S
        while time.monotonic() < deadline:
            outputs = json.loads(self.message("-t", "get_outputs") or "[]")
            if any(o["rect"]["width"] == width and o["rect"]["height"] == height for o in outputs):
                return
            time.sleep(0.01)
        raise RuntimeError(f"sway's output did not become {width} x {height}")

    def _wait_for_xwayland(self):
        # wlroots starts XWayland through a child that exits, so it is no child of sway's.
        marker = f"XDG_RUNTIME_DIR={self.runtime}".encode()
        deadline = time.monotonic() + START_S
        while time.monotonic() < deadline:
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{pid}/comm") as f:
                        if f.read().strip() != "Xwayland":
                            continue
                    with open(f"/proc/{pid}/environ", "rb") as f:
                        if marker not in f.read().split(b"\0"):
                            continue
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        display = f.read().split(b"\0")[1].decode()
                except (OSError, IndexError):
                    continue
                if display.startswith(":") and os.path.exists(f"/tmp/.X11-unix/X{display[1:]}"):
                    self.xwayland_pid, self.display = int(pid), display
                    self._let_root_in()
                    return
            time.sleep(0.01)
        raise RuntimeError(f"XWayland did not come up in sway; see {self.log.name}")

    def _let_root_in(self):
        # XWayland lets in its own user alone, and the bench runs its clients as root.
        subprocess.run(["xhost", "+si:localuser:root"], env=self.environment(DISPLAY=self.display),
                       user=self.user.pw_uid, group=self.user.pw_gid, extra_groups=[],
                       check=True, capture_output=True, timeout=START_S)

    def close_window_of(self, nested):
        """Takes the nested sway's output away, as unplugging a monitor does."""
        if self.message(f'[title="wlroots - {nested.output}"]', "kill") is None:
            raise RuntimeError("sway did not close the nested sway's output")

    def environment(self, **more):
        return {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, **more}

    def wayland_environment(self):
        return {"WAYLAND_DISPLAY": self.socket, "XDG_RUNTIME_DIR": self.runtime,
                "XDG_SESSION_TYPE": "wayland"}

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)

