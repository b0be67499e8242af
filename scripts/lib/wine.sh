# Wine: the prefixes the Win32 tests and the Windows kit run in, and the Windows kit under Wine
# on a virtual X server, driven as the wizard is on Linux.
# shellcheck shell=bash
[ -n "${KIT_LIB_WINE-}" ] && return 0
KIT_LIB_WINE=1
source "$(dirname "${BASH_SOURCE[0]}")/build.sh"
source "$(dirname "${BASH_SOURCE[0]}")/wizard.sh"

# The Wine loader, if any: Debian's wine64 package has no command on the path.
kit_wine_loader() {
    local candidate
    for candidate in /usr/lib/wine/wine64 /usr/lib/wine/wine "$(command -v wine64)" \
        "$(command -v wine)"; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

# kit_wine_prefix [PREFIX [PORT...]]: exports what the Wine runs need and prepares the prefix
# PREFIX (default build/wine) once: Windows 10, no Mono or Gecko, prepared without a display.
# Each PORT (default COM21 COM22) goes into Wine's port configuration as a link under
# PREFIX/ports that a test points at its terminal. Fails with a message when Wine cannot start.
kit_wine_prefix() {
    local prefix=${1:-$KIT_ROOT/build/wine}
    shift || true
    local ports=("$@")
    ((${#ports[@]})) || ports=(COM21 COM22)
    KIT_WINE=$(kit_wine_loader) || {
        echo "Wine cannot start: no Wine loader installed (Debian package wine64)" >&2
        return 1
    }
    export KIT_WINE KIT_WINE_PREFIX="$prefix" WINEPREFIX="$prefix" WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    if ! "$KIT_WINE" --version >/dev/null 2>&1; then
        echo "Wine cannot start: $KIT_WINE --version failed" >&2
        return 1
    fi
    KIT_WINESERVER="$(dirname "$KIT_WINE")/wineserver"
    [ -x "$KIT_WINESERVER" ] || KIT_WINESERVER=wineserver
    export KIT_WINESERVER
    if [ ! -f "$prefix/.kit-ready" ]; then
        echo "preparing the Wine prefix $prefix (once)"
        rm -rf "$prefix"
        if ! (unset DISPLAY WAYLAND_DISPLAY
              "$KIT_WINE" wineboot --init && "$KIT_WINE" winecfg /v win10 &&
                  "$KIT_WINESERVER" -w) >"$prefix.log" 2>&1; then
            echo "the Wine prefix could not be prepared; see $prefix.log" >&2
            return 1
        fi
        touch "$prefix/.kit-ready"
    fi
    # Wine makes devices of the ports in its port configuration only, when a session starts;
    # a bare dosdevices link opens but is no device.
    [ "$(cat "$prefix/.kit-ports" 2>/dev/null)" = "${ports[*]}" ] && return 0
    local port
    for port in "${ports[@]}"; do
        (unset DISPLAY WAYLAND_DISPLAY
         "$KIT_WINE" reg add 'HKLM\Software\Wine\Ports' /v "$port" /d "$prefix/ports/${port,,}" /f) \
            >>"$prefix.log" 2>&1 || {
            echo "the Wine prefix's ports could not be set up; see $prefix.log" >&2
            return 1
        }
    done
    "$KIT_WINESERVER" -w
    echo "${ports[*]}" >"$prefix/.kit-ports"
}

# The Windows kit under Wine on a virtual X server (the Windows kit check and scripts/demo
# --windows). Its prefix, build/wine-kit, has COM33 in Wine's port configuration: a link under
# build/wine-kit/ports that points at the simulated device once it is plugged in.
KIT_WINE_KIT_PORT=COM33

# kit_wine_kit_prefix: prepares that prefix (once) and ends any Wine session left in it, so that
# the next one reads the port configuration afresh.
kit_wine_kit_prefix() {
    kit_wine_prefix "$KIT_ROOT/build/wine-kit" "$KIT_WINE_KIT_PORT" >&2 || return 1
    "$KIT_WINESERVER" -k 2>/dev/null || true
    "$KIT_WINESERVER" -w 2>/dev/null || true
    mkdir -p "$KIT_WINE_PREFIX/ports"
    rm -f "$KIT_WINE_PREFIX/ports/${KIT_WINE_KIT_PORT,,}"
}

# kit_wine_plug_bridge WORK SERIALCOMM_EXE DEVICESIM [devicesim args...]: the simulated device
# appears as the USB bridge: it starts on a terminal, the prefix's COM33 link points at it, and
# the bridge's entry (KIT_WINE_BRIDGE_DEVICE, by default "\Device\Silabser0") = COM33 enters the
# serial device map, as the bridge's driver adds it on Windows. Sets KIT_SIM_PID.
kit_wine_plug_bridge() {
    local work=$1 serialcomm=$2 sim=$3
    shift 3
    mkdir -p "$work/ports"
    kit_start_device "$sim" "$KIT_WINE_KIT_PORT" "$work" --port-dir "$work/ports" "$@" || return 1
    ln -sfn "$KIT_SIM_TERMINAL" "$KIT_WINE_PREFIX/ports/${KIT_WINE_KIT_PORT,,}"
    "$KIT_WINE" "$serialcomm" add "${KIT_WINE_BRIDGE_DEVICE:-\\Device\\Silabser0}" "$KIT_WINE_KIT_PORT" \
        >>"$work/wine.log" 2>&1
}

# kit_wine_windows WORK: in the background, the names of the visible windows on the display, as
# they come (the pages, the flasher's window, and anything else that shows), into WORK/windows;
# a name stands there once for each time it was seen.
kit_wine_windows() {
    local work=$1
    : >"$work/windows"
    # A window may go between the search and the name; the watch goes on.
    (while :; do
         for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
             xdotool getwindowname "$w" 2>/dev/null || true
         done >>"$work/windows"
         sleep 0.2
     done) &
    KIT_BACKGROUND+=("$!")
}

# kit_wine_kit_run WORK KIT [HOOK]: the Windows kit folder KIT's installer.exe under Wine on the
# display, followed page by page as kit_follow_wizard does (HOOK NUMBER SECTION on each page),
# then the Wine session ended, which ends the wizard and the flasher. Wine's messages go to
# WORK/wine.log, the names of the windows that showed to WORK/windows. Sets KIT_WIZARD_LAST (empty
# when the window never showed) and KIT_WIZARD_WINDOW.
kit_wine_kit_run() {
    local work=$1 kit=$2 hook=${3-} pid
    kit_wine_kit_prefix
    kit_wine_windows "$work"
    (cd "$kit" && exec "$KIT_WINE" installer.exe) >>"$work/wine.log" 2>&1 &
    pid=$!
    # Ended with the Wine session below, which kills it; the shell need not report that.
    disown "$pid"
    KIT_WIZARD_LAST=""
    KIT_WIZARD_WINDOW=$(kit_wizard_window) || KIT_WIZARD_WINDOW=""
    if [ -n "$KIT_WIZARD_WINDOW" ]; then
        kit_follow_wizard "$work" "$kit/installer.ini" "$KIT_WIZARD_WINDOW" "$pid" "$hook"
    fi
    "$KIT_WINESERVER" -k 2>/dev/null || true
}
