# What only the benchmarks use: the Win32 serial device's figures under Wine.
# shellcheck shell=bash
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/wine.sh"

# kit_wine_write_wait DEVICESIM: how long a block write waits while the receive
# thread sits in its one-byte read, measured with the Win32 serial device under Wine against a
# simulated device that passes bytes at once and answers nothing it receives, with build/win32's
# win32_write_wait.exe. Its port is none of those the prefix configures, which
# Wine would point back at their own links.
kit_wine_write_wait() {
    local sim=$1 program=$KIT_ROOT/build/win32/win32_write_wait.exe port=COM25
    kit_win32_build
    if ! kit_wine_prefix; then
        echo "Wine write-wait benchmark skipped: Wine cannot start" >&2
        return 0
    fi
    local work link="$KIT_WINE_PREFIX/dosdevices/${port,,}" status=0
    work=$(mktemp -d "${TMPDIR:-/tmp}/tindra-wine-bench.XXXXXX")
    if kit_start_device "$sim" "$port" "$work" --port-dir "$work" --no-pacing; then
        ln -sfn "$KIT_SIM_TERMINAL" "$link"
        # Wine's messages (and its server's, which outlives the run) go to the log.
        (unset DISPLAY WAYLAND_DISPLAY
         "$KIT_WINE" "$program" "\\\\.\\$port") \
            2>>"$KIT_WINE_PREFIX.log" || status=$?
        [ "$status" -eq 0 ] || echo "the Wine run failed; see $KIT_WINE_PREFIX.log" >&2
        rm -f "$link"
        kit_stop_device
    else
        status=1
    fi
    rm -rf "$work"
    return "$status"
}

# kit_wine_update BENCHDIR: full updates of a simulated device through the Win32
# serial device under Wine, as the flasher runs them (a receive thread in its one-byte read
# while commands go out), each set against the least time its exchange could take. BENCHDIR is
# a build with the benchmarks; the updates are build/win32's win32_update.exe.
kit_wine_update() {
    local dir=$1 program=$KIT_ROOT/build/win32/win32_update.exe
    kit_win32_build
    if ! kit_wine_prefix; then
        echo "Wine update benchmark skipped: Wine cannot start" >&2
        return 0
    fi
    (unset DISPLAY WAYLAND_DISPLAY
     "$dir/bench/wine_update_bench" --simulator "$dir/devicesim/devicesim" --wine "$KIT_WINE" \
         --prefix "$KIT_WINE_PREFIX" --program "$program")
}

