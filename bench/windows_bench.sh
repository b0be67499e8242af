#!/usr/bin/env bash
# The Windows kit's figures: the build of its programs with Qt for Windows cached (a fresh tree,
# no compiler cache), the size of the zip handed out, the start of installer.exe to its first
# page under Wine (its session already running, and started with it), and full updates by the
# kit's Tindra.exe under Wine set against the least time each exchange could take, as the Linux
# benchmark sets the flasher.
#   windows_bench.sh BENCH_BUILD [ROUNDS]
# BENCH_BUILD is a build with the benchmarks (wine_update_bench, devicesim). Everything it starts
# runs in its own process group; kill the group to stop it.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/wine.sh"

bench=$(realpath "$1")
rounds=${2:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/tindra-windows-bench.XXXXXX")
cleanup() {
    [ -z "${x11_key-}" ] || "$KIT_WINE" reg delete "$x11_key" /v Managed /f >/dev/null 2>&1 || true
    [ -z "${KIT_WINESERVER-}" ] || "$KIT_WINESERVER" -k 2>/dev/null || true
    kit_stop_background
    rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

kit_windows_build
qt=$("$KIT_ROOT/scripts/windows-qt" --cached)

echo "build of the Windows programs, Qt cached, fresh tree, no compiler cache ..." >&2
started=$(now_ms)
CCACHE_DISABLE=1 kit_windows_configure "$work/build" "$qt" "$(kit_host_cli)"
CCACHE_DISABLE=1 cmake --build "$work/build" --target kit_zips -- --quiet >/dev/null
build_s=$((($(now_ms) - started) / 1000))
rm -rf "$work/build"
kit_windows_zips "$KIT_ROOT/build/windows"
zip=$KIT_WINDOWS_KIT_ZIP
zip_kib=$(($(stat -c %s "$zip") / 1024))

mkdir -p "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
kit=$work/unpacked/$(kit_description_value "$KIT_ROOT/build/windows" name)
kit_wine_kit_prefix
kit_xvfb "$work"

# first_page_ms: installer.exe started to its first page's window on the display.
first_page_ms() {
    local started pid ms
    started=$(now_ms)
    (cd "$kit" && exec "$KIT_WINE" installer.exe) >>"$work/wine.log" 2>&1 &
    pid=$!
    disown "$pid"
    timeout 60 xdotool search --sync --onlyvisible --name 'Firmware update' >/dev/null ||
        { echo "installer.exe showed no page within 60 s" >&2; return 1; }
    ms=$(($(now_ms) - started))
    # The wizard goes; the session stays for the next start when $1 asks for it.
    if [ "${1-}" = keep-session ]; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            xdotool search --onlyvisible --name 'Firmware update' >/dev/null || break
            sleep 0.1
        done
    else
        "$KIT_WINESERVER" -k 2>/dev/null || true
        "$KIT_WINESERVER" -w 2>/dev/null || true
    fi
    echo "$ms"
}

echo "installer.exe start to its first page under Wine ..." >&2
"$KIT_WINESERVER" -k 2>/dev/null || true
"$KIT_WINESERVER" -w 2>/dev/null || true
# median_first_page_ms [keep-session]: the median over the rounds; fails when a start failed.
median_first_page_ms() {
    local times=() ms
    for _ in $(seq "$rounds"); do
        ms=$(first_page_ms "$@") || return 1
        times+=("$ms")
    done
    printf '%s\n' "${times[@]}" | median
}

cold=$(median_first_page_ms)
# A server that stays between the starts, as when another Windows program runs.
"$KIT_WINESERVER" -p >/dev/null 2>&1
warm=$(median_first_page_ms keep-session)
"$KIT_WINESERVER" -k 2>/dev/null || true

# A window that goes makes Wine wait for the window manager to take it off the screen, up to
# 2 s, and the virtual X server has none: every flasher run would end 2 s late. Told that no
# window manager looks after its windows, Wine closes them at once, as on a desktop.
echo "Tindra.exe updates under Wine ..." >&2
x11_key='HKCU\Software\Wine\X11 Driver'
"$KIT_WINE" reg add "$x11_key" /v Managed /d N /f >/dev/null 2>&1
updates=$("$bench/bench/wine_update_bench" --simulator "$bench/devicesim/devicesim" \
    --wine "$KIT_WINE" --prefix "$KIT_WINE_PREFIX" --program "$kit/Tindra.exe" --flasher \
    --rounds "$rounds") || status=$?
"$KIT_WINE" reg delete "$x11_key" /v Managed /f >/dev/null 2>&1
x11_key=

echo "Windows kit:"
printf '  build of the programs, Qt cached:        %d s (2 cores, fresh tree, no compiler cache)\n' \
    "$build_s"
printf '  zipped kit:                              %d KiB (%s)\n' "$zip_kib" "$(basename "$zip")"
printf '  installer.exe to its first page:         %d ms with Wine running, %d ms starting it\n' \
    "$warm" "$cold"
echo "  Tindra.exe under Wine, start to end against the least time of its exchange:"
sed 's/^/    /' <<<"$updates"
exit "${status-0}"
