#!/usr/bin/env bash
# Checks a built kit package without installing it: extracts it into a scratch root, compares the
# file list, the udev rule and the menu entry with what the kit needs, and runs the launcher as an
# unprivileged user against the extracted kit.
#   tests/package/check-deb.sh build/package/tindra-kit_<version>_<arch>.deb
# Needs root (the launcher runs as "nobody" through runuser).
set -euo pipefail

deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
kit_src=$(cd "$here/../../kit" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tindra-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
fail=0

check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok    $what"
    else
        echo "FAIL  $what" >&2
        fail=1
    fi
}

dpkg-deb -x "$deb" "$root"
chmod 755 "$scratch" "$root"

expected="/usr/bin/tindra-kit
/usr/lib/tindra-kit/Tindra
/usr/lib/tindra-kit/installer
/usr/lib/tindra-kit/installer.ini
/usr/lib/tindra-kit/pictures/done.jpg
/usr/lib/tindra-kit/pictures/error.jpg
/usr/lib/tindra-kit/pictures/update.jpg
/usr/lib/tindra-kit/pictures/usb.jpg
/usr/lib/tindra-kit/pictures/welcome.jpg
/usr/lib/tindra-kit/usb-bridge-access.sh
/usr/lib/udev/rules.d/70-tindra-usb-bridge.rules
/usr/share/applications/tindra-kit.desktop
/usr/share/doc/tindra-kit/changelog.gz
/usr/share/doc/tindra-kit/copyright
/usr/share/icons/hicolor/64x64/apps/tindra-kit.png
/usr/share/man/man1/tindra-kit.1.gz"
actual=$(cd "$root" && find . -type f | sed 's/^\.//' | LC_ALL=C sort)
check "file list" test "$actual" = "$expected"

# The packaged rule must be byte for byte what the helper writes, or the two would disagree.
TINDRA_SYSTEM_ROOT=$scratch/helper sh "$kit_src/linux/usb-bridge-access.sh" >/dev/null
check "udev rule equals the helper's" cmp -s "$scratch/helper/etc/udev/rules.d/70-tindra-usb-bridge.rules" \
    "$root/usr/lib/udev/rules.d/70-tindra-usb-bridge.rules"
check "udev rule gives the seat's user access" \
    grep -q 'TAG+="uaccess"' "$root/usr/lib/udev/rules.d/70-tindra-usb-bridge.rules"

desktop=$root/usr/share/applications/tindra-kit.desktop
check "menu entry starts the launcher" grep -qx 'Exec=tindra-kit' "$desktop"
check "menu entry names the packaged icon" grep -qx 'Icon=tindra-kit' "$desktop"
if command -v desktop-file-validate >/dev/null; then
    check "menu entry is valid" desktop-file-validate "$desktop"
fi

# The launcher as "nobody": the copy must be the user's own and writable, and the wizard must
# still be running when the bound ends (it waits on its first page).
home=$scratch/home
mkdir -p "$home"
chown nobody "$home"
status=0
(cd "$scratch" && timeout 10 runuser -u nobody -- env -i HOME="$home" PATH=/usr/bin:/bin \
    TINDRA_KIT_DIR="$root/usr/lib/tindra-kit" QT_QPA_PLATFORM=offscreen \
    XDG_RUNTIME_DIR="$home" sh "$root/usr/bin/tindra-kit") >"$scratch/launch.log" 2>&1 || status=$?
copy=$home/.local/share/tindra-kit
check "wizard started from the copy and kept running" test "$status" -eq 124
check "copy holds the kit" diff -rq "$root/usr/lib/tindra-kit" "$copy"
check "copy is writable by its user" runuser -u nobody -- touch "$copy/status.dat"

# A changed installed kit (an upgrade) is copied afresh; what the programs wrote stays.
echo "; changed" >>"$copy/installer.ini"
(cd "$scratch" && timeout 5 runuser -u nobody -- env -i HOME="$home" PATH=/usr/bin:/bin \
    TINDRA_KIT_DIR="$root/usr/lib/tindra-kit" QT_QPA_PLATFORM=offscreen \
    XDG_RUNTIME_DIR="$home" sh "$root/usr/bin/tindra-kit") >>"$scratch/launch.log" 2>&1 || true
check "copy made afresh when it differs" cmp -s "$root/usr/lib/tindra-kit/installer.ini" \
    "$copy/installer.ini"
check "files the programs wrote stay" test -f "$copy/status.dat"
[ "$fail" -eq 0 ] || cat "$scratch/launch.log" >&2
exit "$fail"
