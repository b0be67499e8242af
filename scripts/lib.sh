# Shared by the scripts: Debian packages the kit needs, installed only when missing.
# shellcheck shell=bash

KIT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KIT_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-image-formats-plugins fonts-liberation libgl-dev
              libgtest-dev libbenchmark-dev googletest clang libclang-rt-dev
              g++-mingw-w64-x86-64-posix wine64 clang-format ccache
              xvfb xdotool x11-utils imagemagick)

kit_install_packages() {
    local missing=()
    local p
    for p in "${KIT_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "installing: ${missing[*]}"
        if [ "$(id -u)" -ne 0 ]; then
            echo "missing packages need root: apt-get install ${missing[*]}" >&2
            return 1
        fi
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq >/dev/null
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# kit_configure SOURCE DIR [cmake args...]: configure DIR from SOURCE once; later runs reuse it.
# Warnings are errors in every build the scripts make. A tree configured before that option
# existed gets it on the next run.
kit_configure() {
    local source=$1 dir=$2
    shift 2
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$source" -B "$dir" -G Ninja -DKIT_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
    elif ! grep -q '^KIT_WARNINGS_AS_ERRORS:BOOL=ON$' "$dir/CMakeCache.txt"; then
        cmake -S "$source" -B "$dir" -DKIT_WARNINGS_AS_ERRORS=ON >/dev/null
    fi
}

# kit_build DIR [cmake args...]: configure the kit once, then build everything quietly.
kit_build() {
    local dir=$1
    shift
    kit_configure "$KIT_ROOT" "$dir" "$@"
    cmake --build "$dir" -- --quiet
}

# kit_package [cmake args...]: the release build of the kit in build/package (tests off; the
# simulated device and the flash checker come with it) and its Debian package. Prints the path of
# the .deb; build messages go to stderr. The cmake args apply to the first configure only.
kit_package() {
    local dir=$KIT_ROOT/build/package out deb
    kit_build "$dir" -DCMAKE_BUILD_TYPE=Release -DKIT_BUILD_TESTS=OFF "$@" >&2
    if ! out=$(cd "$dir" && cpack -G DEB 2>&1); then
        echo "$out" >&2
        return 1
    fi
    deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$out")
    if [ ! -f "$deb" ]; then
        echo "$out" >&2
        echo "cpack named no package" >&2
        return 1
    fi
    echo "$deb"
}

# kit_win32_build: cross-compiles the Win32 backends and their test program with mingw-w64 into
# build/win32 and names the kit's sources it compiled for Windows.
kit_win32_build() {
    local wdir="$KIT_ROOT/build/win32"
    kit_configure "$KIT_ROOT/tools/win32check" "$wdir" \
        -DCMAKE_TOOLCHAIN_FILE="$KIT_ROOT/cmake/mingw-w64.cmake"
    cmake --build "$wdir" -- --quiet
    echo "built for Windows (mingw-w64):" $(grep -o '"file": "[^"]*"' "$wdir/compile_commands.json" |
        sed 's/.*"\([^"]*\)"$/\1/' | grep -E '/(flasher|installer|cli)/' | xargs -n1 basename | sort -u)
}

# kit_windows_build: the Windows kit, cross-built in build/windows against the cached Qt for
# Windows (scripts/windows-qt builds it once per machine): Tindra.exe, installer.exe and the kit
# folder build/windows/kit, tindra-cli.exe, and their zips. Build messages go to stderr.
kit_windows_build() {
    local qt wdir="$KIT_ROOT/build/windows"
    qt=$("$KIT_ROOT/scripts/windows-qt") || return 1
    kit_configure "$KIT_ROOT" "$wdir" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$KIT_ROOT/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >&2
    cmake --build "$wdir" --target kit_zips -- --quiet >&2
}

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

# kit_wine_write_wait DEVICESIM [PROGRAM]: how long a block write waits while the receive
# thread sits in its one-byte read, measured with the Win32 serial device under Wine against a
# simulated device that passes bytes at once and answers nothing it receives. PROGRAM defaults
# to build/win32's win32_write_wait.exe. Its port is none of those the prefix configures, which
# Wine would point back at their own links.
kit_wine_write_wait() {
    local sim=$1 program=${2:-$KIT_ROOT/build/win32/win32_write_wait.exe} port=COM25
    kit_win32_build
    if ! kit_wine_prefix; then
        echo "Wine write-wait benchmark skipped: Wine cannot start" >&2
        return 0
    fi
    local work link="$KIT_WINE_PREFIX/dosdevices/${port,,}" simpid line="" status=0
    work=$(mktemp -d "${TMPDIR:-/tmp}/tindra-wine-bench.XXXXXX")
    # There before the device starts, which may write it only after the first look.
    : >"$work/out"
    "$sim" --port "$port" --port-dir "$work" --no-pacing >"$work/out" &
    simpid=$!
    for _ in $(seq 50); do
        line=$(head -n1 "$work/out")
        [ -n "$line" ] && break
        sleep 0.1
    done
    if [ "${line%% *}" = ready ]; then
        ln -sfn "${line##* }" "$link"
        # Wine's messages (and its server's, which outlives the run) go to the log.
        (unset DISPLAY WAYLAND_DISPLAY
         "$KIT_WINE" "$program" "\\\\.\\$port") \
            2>>"$KIT_WINE_PREFIX.log" || status=$?
        [ "$status" -eq 0 ] || echo "the Wine run failed; see $KIT_WINE_PREFIX.log" >&2
        rm -f "$link"
    else
        echo "the simulated device did not start" >&2
        status=1
    fi
    kill "$simpid" 2>/dev/null || true
    wait "$simpid" 2>/dev/null || true
    rm -rf "$work"
    return "$status"
}

# kit_wine_update BENCHDIR [PROGRAM]: full updates of a simulated device through the Win32
# serial device under Wine, as the flasher runs them (a receive thread in its one-byte read
# while commands go out), each set against the least time its exchange could take. BENCHDIR is
# a build with the benchmarks; PROGRAM defaults to build/win32's win32_update.exe.
kit_wine_update() {
    local dir=$1 program=${2:-$KIT_ROOT/build/win32/win32_update.exe}
    kit_win32_build
    if ! kit_wine_prefix; then
        echo "Wine update benchmark skipped: Wine cannot start" >&2
        return 0
    fi
    (unset DISPLAY WAYLAND_DISPLAY
     "$dir/bench/wine_update_bench" --simulator "$dir/devicesim/devicesim" --wine "$KIT_WINE" \
         --prefix "$KIT_WINE_PREFIX" --program "$program")
}

# The wizard on a virtual X server, followed page by page as a user clicks through it (the demo
# and the package check). The background processes a script starts are listed in KIT_BACKGROUND;
# kit_stop_background ends them.
KIT_BACKGROUND=()

kit_stop_background() {
    local pid
    for pid in "${KIT_BACKGROUND[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    KIT_BACKGROUND=()
}

# kit_xvfb WORK [Xvfb args...]: a virtual X server of its own, listening only on its unix socket;
# it picks a free display and names it once it is ready. Exports DISPLAY. It does not reset when
# its last client leaves, which would refuse the next one for a moment (a page follower's short
# xdotool calls before any window shows).
kit_xvfb() {
    local work=$1
    shift
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset "$@" 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    KIT_BACKGROUND+=("$!")
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.05
    done
    if [ ! -s "$work/display" ]; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        return 1
    fi
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
}

# kit_wizard_window [PID]: the id of the wizard's window once it shows (of process PID when
# given, else the first window on the display), within 20 s.
kit_wizard_window() {
    local by_pid=()
    [ $# -gt 0 ] && by_pid=(--pid "$1")
    timeout 20 xdotool search --sync --onlyvisible "${by_pid[@]}" --name . | head -n1
}

# kit_section_of_title SCRIPT TITLE: the section of the page script whose PageTitle is TITLE
# ("a or b" when several are).
kit_section_of_title() {
    awk -v title="$2" '
        /^\[.*\][ \t\r]*$/ { sub(/^\[/, ""); sub(/\][ \t\r]*$/, ""); section = $0; next }
        {
            line = $0; sub(/\r$/, "", line)
            if (tolower(line) ~ /^[ \t]*pagetitle[ \t]*=/) {
                sub(/^[^=]*=[ \t]*/, "", line); sub(/[ \t]*$/, "", line)
                if (line == title && !(section in seen)) {
                    seen[section] = 1
                    found = found (found ? " or " : "") section
                }
            }
        }
        END { print (found ? found : "(no section)") }' "$1"
}

# The wizard's window has a fixed size; its buttons' centres in it.
KIT_CONTINUE_AT=(517 264)
KIT_CANCEL_AT=(325 264)

# kit_click WID X Y: a click at X, Y in window WID.
kit_click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# kit_follow_wizard WORK SCRIPT WID PID [HOOK]: follows the titles of the wizard's window WID
# (process PID, page script SCRIPT) and clicks continue a second after each page that waits for
# the user, until a page the flow does not go on from (the closing page, an error page), the
# wizard's end or 180 s. Prints one line per page (its section and title) and calls
# HOOK NUMBER SECTION on each page before acting on it. Sets KIT_WIZARD_LAST to the last page's
# section.
kit_follow_wizard() {
    local work=$1 script=$2 wid=$3 pid=$4 hook=${5-}
    local count=0 line title section deadline
    KIT_WIZARD_LAST=""
    KIT_WIZARD_TITLES=$work/titles
    # Every change of the window title, as it happens; the file is there before xprop writes.
    : >"$KIT_WIZARD_TITLES"
    xprop -spy -id "$wid" _NET_WM_NAME >>"$KIT_WIZARD_TITLES" 2>/dev/null &
    KIT_BACKGROUND+=("$!")
    deadline=$((SECONDS + 180))
    while [ "$SECONDS" -lt "$deadline" ]; do
        line=$(sed -n "$((count + 1))p" "$KIT_WIZARD_TITLES")
        if [ -z "$line" ]; then
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
            continue
        fi
        count=$((count + 1))
        title=${line#*= \"}
        title=${title%\"}
        section=$(kit_section_of_title "$script" "$title")
        printf 'page %d: %-28s "%s"\n' "$count" "$section" "$title"
        KIT_WIZARD_LAST=$section
        [ -z "$hook" ] || "$hook" "$count" "$section"
        case "$section" in
            PageWelcome_withDriver | PageWelcome_noDriver | Page1b | Page2b)
                sleep 1
                kit_click "$wid" "${KIT_CONTINUE_AT[@]}"
                ;;
            Page1a | Page2 | Page3) ;;
            *) break ;;
        esac
    done
}

# kit_page_showing NUMBER: whether page NUMBER of kit_follow_wizard is still the one shown.
kit_page_showing() {
    [ -z "$(sed -n "$(($1 + 1))p" "$KIT_WIZARD_TITLES")" ]
}

# kit_end_wizard WID PID: on the closing page its middle button ends the wizard. Sets
# KIT_WIZARD_RC to the wizard's exit code, or "running" when it has not ended within 5 s.
kit_end_wizard() {
    local wid=$1 pid=$2
    if [ "$KIT_WIZARD_LAST" = Page4 ]; then
        sleep 1
        kit_click "$wid" "${KIT_CANCEL_AT[@]}"
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    KIT_WIZARD_RC=running
    if ! kill -0 "$pid" 2>/dev/null; then
        KIT_WIZARD_RC=0
        wait "$pid" || KIT_WIZARD_RC=$?
    fi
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
# the bridge's entry "\Device\Silabser0" = COM33 enters the serial device map, as the bridge's
# driver adds it on Windows. Sets KIT_SIM_PID.
kit_wine_plug_bridge() {
    local work=$1 serialcomm=$2 sim=$3 pty
    shift 3
    mkdir -p "$work/ports"
    "$sim" --port "$KIT_WINE_KIT_PORT" --port-dir "$work/ports" "$@" >"$work/sim.out" 2>"$work/sim.err" &
    KIT_SIM_PID=$!
    KIT_BACKGROUND+=("$KIT_SIM_PID")
    for _ in $(seq 50); do
        grep -q '^ready ' "$work/sim.out" && break
        sleep 0.1
    done
    pty=$(sed -n "s/^ready $KIT_WINE_KIT_PORT //p" "$work/sim.out")
    if [ -z "$pty" ]; then
        echo "the simulated device did not start:" >&2
        cat "$work/sim.err" >&2
        return 1
    fi
    ln -sfn "$pty" "$KIT_WINE_PREFIX/ports/${KIT_WINE_KIT_PORT,,}"
    "$KIT_WINE" "$serialcomm" add '\Device\Silabser0' "$KIT_WINE_KIT_PORT" >>"$work/wine.log" 2>&1
}

# kit_wine_windows WORK: in the background, the names of the visible windows on the display, as
# they come (the pages, the flasher's window, and anything else that shows), into WORK/windows;
# a name stands there once for each time it was seen.
kit_wine_windows() {
    local work=$1
    : >"$work/windows"
    (while :; do
         for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
             xdotool getwindowname "$w" 2>/dev/null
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
