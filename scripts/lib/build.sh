# The scripts' base: where the kit is, the Debian packages it needs (installed only when
# missing), its builds, the simulated device started in the background, and the background
# processes a script leaves to end. Every other file in scripts/lib sources this one.
# shellcheck shell=bash
[ -n "${KIT_LIB_BUILD-}" ] && return 0
KIT_LIB_BUILD=1

KIT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# Compiler cache entries keyed by paths relative to the checkout, so that another clone of it
# (a second work tree, CI's fresh clone) finds what this one compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$KIT_ROOT}
# Among them fonts-wqy-zenhei, so that Japanese page texts show on Linux and under Wine, and
# fonts-wine, Wine's own faces, as Windows has them (bitmap Courier and MS Sans Serif among them).
KIT_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-image-formats-plugins fonts-liberation libgl-dev
              libgtest-dev libbenchmark-dev googletest clang libclang-rt-dev
              g++-mingw-w64-x86-64-posix wine64 clang-format ccache
              xvfb xdotool x11-utils imagemagick jq fonts-wqy-zenhei fonts-wine
              libqt6sql6-sqlite libpq-dev postgresql osslsigncode openssl)
# The records' HTML report is checked as a real browser renders it.
KIT_PACKAGES+=(chromium)
# The window manager's ping is sent to the flasher's X11 window by a probe of the tests (xcb).
KIT_PACKAGES+=(libxcb1-dev)
# Signing through a key on a PKCS#11 token (OpenSSL's pkcs11 engine, pkcs11-tool), and SoftHSM,
# the software token the signing check makes its key in.
KIT_PACKAGES+=(libengine-pkcs11-openssl opensc softhsm2)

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
    local dir=$KIT_ROOT/build/package
    kit_build "$dir" -DCMAKE_BUILD_TYPE=Release -DKIT_BUILD_TESTS=OFF "$@" >&2
    kit_deb "$dir"
}

# kit_deb DIR: the Debian package of the kit built in DIR. Prints its path; cpack's messages go
# to stderr when it fails.
kit_deb() {
    local out deb
    if ! out=$(cd "$1" && cpack -G DEB 2>&1); then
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

# kit_description_name DESCRIPTION: the kit's name, from its description's "name" line, checked
# as the build checks it (it names the kit's build folders, so nothing else may pass).
kit_description_name() {
    local name
    name=$(sed -n 's/^[[:space:]]*name[[:space:]]*=[[:space:]]*\([^[:space:]]*\)[[:space:]]*$/\1/p' "$1" |
        head -n 1)
    if ! [[ $name =~ ^[a-z0-9][a-z0-9+.-]+$ ]]; then
        echo "$1: its name line must give the kit's name: small letters, digits and \"+-.\"" >&2
        return 1
    fi
    echo "$name"
}

# kit_description_value DIR KEY: what the kit built in DIR took from its description (name,
# product, version, publisher, bridges), as its configure step wrote it.
kit_description_value() {
    sed -n "s/^$2=//p" "$1/kit-description.txt"
}

# kit_configure_kit DIR DESCRIPTION [cmake args...]: DIR configured for the kit DESCRIPTION
# describes (kit_configure), and configured again when it was made for another description.
kit_configure_kit() {
    local dir=$1 description=$2
    shift 2
    kit_configure "$KIT_ROOT" "$dir" -DTINDRA_KIT_DESCRIPTION="$description" "$@"
    if ! grep -qxF "TINDRA_KIT_DESCRIPTION:FILEPATH=$description" "$dir/CMakeCache.txt"; then
        cmake -S "$KIT_ROOT" -B "$dir" -DTINDRA_KIT_DESCRIPTION="$description" >/dev/null
    fi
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

# kit_host_cli: tindra-cli built for this machine (release, in build/release, the tree
# scripts/demo uses), with which the Windows kit's build checks the pages of the kit it makes.
# Prints its path; build messages go to stderr.
kit_host_cli() {
    local dir=$KIT_ROOT/build/release
    kit_configure "$KIT_ROOT" "$dir" -DCMAKE_BUILD_TYPE=Release -DKIT_BUILD_TESTS=OFF >&2
    cmake --build "$dir" --target tindra-cli -- --quiet >&2 || return 1
    echo "$dir/cli/tindra-cli"
}

# kit_windows_configure DIR QT CLI [DESCRIPTION]: DIR configured for the Windows programs
# against the Qt for Windows in QT, its pages checked with CLI (kit_host_cli), for the kit
# DESCRIPTION describes (default: the kit's own). A folder configured against another Qt tree
# (one of an older key, after a Debian or mingw upgrade) starts afresh, since CMake keeps the Qt
# it found first.
kit_windows_configure() {
    local dir=$1 qt=$2 cli=$3 description=${4:-$KIT_ROOT/kit/kit.ini}
    if [ -f "$dir/CMakeCache.txt" ] &&
        ! grep -qxF "CMAKE_PREFIX_PATH:UNINITIALIZED=$qt" "$dir/CMakeCache.txt"; then
        rm -rf "$dir"
    fi
    kit_configure_kit "$dir" "$description" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$KIT_ROOT/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DTINDRA_PAGE_CHECK_CLI="$cli" >&2
    if ! grep -qxF "TINDRA_PAGE_CHECK_CLI:FILEPATH=$cli" "$dir/CMakeCache.txt"; then
        cmake -S "$KIT_ROOT" -B "$dir" -DTINDRA_PAGE_CHECK_CLI="$cli" >&2
    fi
}

# kit_windows_build [DIR [DESCRIPTION [TARGET]]]: the Windows kit, cross-built in DIR (default
# build/windows) against the cached Qt for Windows (scripts/windows-qt builds it once per
# machine), for the kit DESCRIPTION describes (default: the kit's own). TARGET (default kit_zips)
# is the kit folder DIR/kit with its pages checked, tindra-cli.exe and their zips, signed or
# named "-unsigned" (kit/windows/zips.cmake; kit_windows_zips names them); kit_demo_zip makes an
# unsigned zip in DIR/demo instead and leaves the kit's own zips alone. Build messages go to
# stderr.
kit_windows_build() {
    local qt cli wdir=${1:-$KIT_ROOT/build/windows} description=${2:-$KIT_ROOT/kit/kit.ini}
    local target=${3:-kit_zips}
    qt=$("$KIT_ROOT/scripts/windows-qt") || return 1
    cli=$(kit_host_cli) || return 1
    kit_windows_configure "$wdir" "$qt" "$cli" "$description"
    cmake --build "$wdir" --target "$target" -- --quiet >&2
}

# kit_windows_zips WINDOWS_BUILD: the zips its last build made, as KIT_WINDOWS_KIT_ZIP and
# KIT_WINDOWS_CLI_ZIP; fails when it made none.
kit_windows_zips() {
    local made=$1/windows-zips.txt
    KIT_WINDOWS_KIT_ZIP=$(sed -n 1p "$made" 2>/dev/null)
    KIT_WINDOWS_CLI_ZIP=$(sed -n 2p "$made" 2>/dev/null)
    if [ ! -f "$KIT_WINDOWS_KIT_ZIP" ] || [ ! -f "$KIT_WINDOWS_CLI_ZIP" ]; then
        echo "no zips of the Windows kit's last build in $1 (kit_windows_build makes them)" >&2
        return 1
    fi
}

# The background processes a script starts are listed in KIT_BACKGROUND; kit_stop_background
# ends them.
KIT_BACKGROUND=()

kit_stop_background() {
    local pid
    for pid in "${KIT_BACKGROUND[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    KIT_BACKGROUND=()
}

# kit_start_device DEVICESIM PORT WORK [devicesim args...]: the simulated device on PORT in the
# background (its port directory: --port-dir among the args, else NORVCOMM_PORT_DIR), its output
# in WORK/sim.out and WORK/sim.err, waited for until it prints its ready line (5 s). Sets
# KIT_SIM_PID and KIT_SIM_TERMINAL (the pseudo-terminal it published) and adds it to
# KIT_BACKGROUND. Fails with the device's messages when it does not get ready.
kit_start_device() {
    local sim=$1 port=$2 work=$3
    shift 3
    : >"$work/sim.out"
    "$sim" --port "$port" "$@" >"$work/sim.out" 2>"$work/sim.err" &
    KIT_SIM_PID=$!
    KIT_BACKGROUND+=("$KIT_SIM_PID")
    KIT_SIM_TERMINAL=""
    for _ in $(seq 50); do
        KIT_SIM_TERMINAL=$(sed -n "s/^ready $port //p" "$work/sim.out")
        [ -n "$KIT_SIM_TERMINAL" ] && return 0
        kill -0 "$KIT_SIM_PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "the simulated device did not start:" >&2
    cat "$work/sim.err" >&2
    kit_stop_device
    return 1
}

# kit_stop_device: ends the device kit_start_device started last; its transcript and flash
# dump are complete afterwards.
kit_stop_device() {
    local pid kept=()
    kill -TERM "$KIT_SIM_PID" 2>/dev/null || true
    wait "$KIT_SIM_PID" 2>/dev/null || true
    for pid in "${KIT_BACKGROUND[@]}"; do
        [ "$pid" = "$KIT_SIM_PID" ] || kept+=("$pid")
    done
    KIT_BACKGROUND=("${kept[@]}")
}
