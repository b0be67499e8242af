# Shared by the scripts: Debian packages the kit needs, installed only when missing.
# shellcheck shell=bash

KIT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KIT_PACKAGES=(cmake ninja-build g++ qt6-base-dev libgl-dev libgtest-dev libbenchmark-dev
              g++-mingw-w64-x86-64-posix clang-format ccache)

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
kit_configure() {
    local source=$1 dir=$2
    shift 2
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$source" -B "$dir" -G Ninja "$@" >/dev/null
    fi
}

# kit_build DIR [cmake args...]: configure the kit once, then build everything quietly.
kit_build() {
    local dir=$1
    shift
    kit_configure "$KIT_ROOT" "$dir" "$@"
    cmake --build "$dir" -- --quiet
}
