#!/usr/bin/env bash
# Installs the Debian packages that building, showing and testing Velmora need, and only those
# that are missing; with --show, only those that build the programs and show the saver in a
# virtual X server; with --bench, also those of the running-cost benchmark; with --windows, only
# those that cross-build the Windows program. With --missing as well, only names the missing
# ones. Uses sudo when not run as root.
set -euo pipefail

show=(
    cmake g++ make pkg-config
    qt6-base-dev libxcb1-dev
    # The Wayland front end: the client library, the protocol generator and the protocols it
    # generates code from.
    libwayland-dev libwayland-bin wayland-protocols
    # The idle launcher's X11 source: the X server's own screen-saver timer and its events.
    libxcb-screensaver0-dev
    # The monitor's power state, which the X11 saver rests by while the monitor is off.
    libxcb-dpms0-dev
    # Its D-Bus client library (sd-bus).
    libsystemd-dev
    # The virtual X server that shows the saver where there is no display, the screenshot of it
    # (ImageMagick's import) and the tools that find the saver's window there.
    xvfb imagemagick x11-utils
)

windows_build=(
    cmake make
    # The cross compiler, which has no Qt and so also proves that the core needs none, and the
    # converter that turns the pictures into the Windows program's resources (the tests read
    # their screenshots with it too).
    g++-mingw-w64-x86-64-posix imagemagick
)
packages=(
    "${show[@]}"
    "${windows_build[@]}"
    # Runs the Windows program in the tests.
    wine wine64
    # The sanitizer build and its fuzz targets.
    clang libclang-rt-dev
    # Qt's Wayland platform for the setup dialog in a Wayland session.
    qt6-wayland
    # The sans-serif face the setup dialog falls back to; its layout is checked against it.
    fonts-dejavu-core
    # The tools that drive and inspect the virtual X server; XFixes tells the tests which cursor
    # it shows.
    xdotool x11-xserver-utils libxcb-xfixes0-dev
    # The idle launcher that the tests start the saver with.
    xautolock
    # The screen-saver daemon that hosts the saver in a window of its own.
    xscreensaver
    # The screen locker that runs the saver as its saver module.
    xsecurelock
    # A window manager, a compositor and the tool that asks the window manager for full screen.
    openbox picom wmctrl
    # A tiling window manager that starts its bar and a first-run wizard, as a fresh account's
    # session comes up while the saver shows.
    i3 i3status
    # Xfce's window manager, its compositor on, which stacks a later window over the saver's.
    xfwm4
    # man and groff, which the tests render the manual pages with, warnings and all.
    man-db
    # chattr, which makes a folder read-only even for root in the settings tests.
    e2fsprogs
    # GLib's desktop-entry launcher (gio launch), which starts the installed entry as a menu does;
    # systemd-analyze, which reads the installed user unit as systemd does.
    libglib2.0-bin systemd
    # The Wayland tests: a compositor that runs headless, its idle launcher, the screenshot
    # tool, and the keymap library of the tests' own virtual keyboard.
    sway swayidle grim libxkbcommon-dev
    # Phosh's compositor, wlroots too, which cannot bear subsurfaces or a locked pointer on a layer
    # surface (one package on top of sway's).
    phoc
    # The KWin tests: Plasma's compositor, the protocols of its fake input and output
    # management, a session bus of their own and its client, and a cursor theme to show.
    kwin-wayland plasma-wayland-protocols dbus-daemon dbus-bin breeze-cursor-theme
    # The GNOME tests: GNOME Shell run headless (some 370 packages, 240 MB from a bare Debian),
    # on buses of the same daemon, and the runtime of its org.gnome.ScreenSaver service, which
    # the bus starts for the lock and blank tests.
    gnome-shell gjs
    # A real player that keeps the screen saver away while it plays, on X11 and on Wayland, for
    # the idle launcher's tests; its lavfi input makes the clip, so no file is needed.
    mpv
    # A compositor with no idle protocol for its clients, on which the idle launcher must say so
    # and end, and with no layer shell, where the saver shows as a window (few packages on top of
    # the compositors above).
    weston
)
only_name=false
for option in "$@"; do
    case $option in
    --show) packages=("${show[@]}") ;;
    --bench) packages+=(libxcb-damage0-dev libbenchmark-dev python3 xwayland) ;;
    --windows) packages=("${windows_build[@]}") ;;
    --missing) only_name=true ;;
    *)
        echo "usage: install-deps.sh [--show | --bench | --windows] [--missing]" >&2
        exit 2
        ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
        || missing+=("$package")
done
if $only_name; then
    echo "${missing[*]}"
    exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "install-deps.sh: installing ${missing[*]} takes root; run this as root, or install" \
            "sudo and let this user use it" >&2
        exit 1
    fi
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq -o DPkg::Lock::Timeout=900
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=900 \
    "${missing[@]}" >/dev/null
