#!/usr/bin/env bash
# Checks a built kit package without installing it: extracts it into a scratch root, compares its
# fields, file list, udev rule and menu entry with what the kit needs and its description names,
# and runs the launcher as an unprivileged user: its wizard on a virtual X server of its own
# updates a simulated device, with continue clicked through the pages of the packaged page script.
#   tests/package/check-deb.sh DEB [BUILD]
# BUILD is the build folder the package was made in, with the kit's names (kit-description.txt),
# the simulated device and the flash checker (devicesim/devicesim, tools/flashcheck); by default
# the folder DEB lies in.
# Needs root (the launcher runs as "nobody" through runuser).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/wizard.sh"

deb=$(realpath "$1")
build=$(realpath "${2:-$(dirname "$deb")}")
devicesim=$build/devicesim/devicesim
flashcheck=$build/tools/flashcheck
for program in "$devicesim" "$flashcheck"; do
    if [ ! -x "$program" ]; then
        echo "$program is missing: build the targets devicesim and flashcheck in $build" >&2
        exit 2
    fi
done
if [ ! -f "$build/kit-description.txt" ]; then
    echo "$build/kit-description.txt is missing: name the folder the package was built in" >&2
    exit 2
fi
described() {
    sed -n "s/^$1=//p" "$build/kit-description.txt"
}
name=$(described name)
version=$(described version)
product=$(described product)
bridges=$(described bridges | tr ';' ' ')
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tindra-deb.XXXXXX")
cleanup() {
    kit_stop_background
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
root=$scratch/root
source "$here/checks.sh"

dpkg-deb -x "$deb" "$root"
chmod 755 "$scratch" "$root"
kit=$root/usr/lib/$name

# The package's fields are the kit's.
field() {
    dpkg-deb -f "$deb" "$1"
}
check "package bears the kit's name and version" \
    test "$(field Package) $(field Version)" = "$name $version"
check "its description names the product" grep -qF "$product" <<<"$(field Description)"
check "it depends on the plugins the library scan cannot see" \
    grep -qF "qt6-image-formats-plugins, libqt6sql6-sqlite, libpq5" <<<"$(field Depends)"
check "it declares the tindra-cli every kit's package carries" \
    test "$(field Provides) $(field Conflicts)" = "tindra-cli tindra-cli"

expected="/usr/bin/$name
/usr/bin/tindra-cli
/usr/lib/$name/Tindra
/usr/lib/$name/installer
/usr/lib/$name/installer.ini
/usr/lib/$name/usb-bridge-access.sh
/usr/lib/udev/rules.d/70-$name-usb-bridge.rules
/usr/share/applications/$name.desktop
/usr/share/doc/$name/changelog.gz
/usr/share/doc/$name/copyright
/usr/share/man/man1/$name.1.gz
/usr/share/man/man1/tindra-cli.1.gz"
# The menu entry's icon in every size the icon theme has a folder for.
for size in 16 22 24 32 48 64 128 256; do
    expected+=$'\n'"/usr/share/icons/hicolor/${size}x$size/apps/$name.png"
done
# The pictures are the kit maker's: every one the page script names must be there.
actual=$(cd "$root" && find . -type f ! -path "./usr/lib/$name/pictures/*" | sed 's/^\.//' |
    LC_ALL=C sort)
check "file list" test "$actual" = "$(LC_ALL=C sort <<<"$expected")"
pictures_named=$(kit_script_text "$kit/installer.ini" |
    sed -n 's/^[ \t]*[Pp][Aa][Gg][Ee][Pp][Ii][Cc][Tt][Uu][Rr][Ee][ \t]*=[ \t]*//p' | tr -d '\r' |
    tr '\\' / | LC_ALL=C sort -u)
pictures_missing=0
while IFS= read -r picture; do
    [ -f "$kit/$picture" ] || pictures_missing=1
done <<<"$pictures_named"
check "every picture the page script names is in the package" \
    test -n "$pictures_named" -a "$pictures_missing" -eq 0

# The packaged rule must be byte for byte what the packaged helper writes, or the two would
# disagree. It writes it into a stand-in root; udevadm is a stand-in too, so udev is not touched.
rule=$root/usr/lib/udev/rules.d/70-$name-usb-bridge.rules
mkdir -p "$scratch/standins"
printf '#!/bin/sh\n' >"$scratch/standins/udevadm"
chmod 755 "$scratch/standins/udevadm"
PATH=$scratch/standins:$PATH TINDRA_SYSTEM_ROOT=$scratch/helper \
    sh "$kit/usb-bridge-access.sh" >/dev/null
check "udev rule equals the helper's" \
    cmp -s "$scratch/helper/etc/udev/rules.d/70-$name-usb-bridge.rules" "$rule"
rule_for_every_bridge() {
    local bridge
    for bridge in $bridges; do
        grep -F "ATTRS{idVendor}==\"${bridge%:*}\", ATTRS{idProduct}==\"${bridge#*:}\"" "$rule" |
            grep -qF 'TAG+="uaccess"' || { echo "no rule line for $bridge" >&2; return 1; }
    done
    [ "$(grep -vc '^#' "$rule")" -eq "$(wc -w <<<"$bridges")" ]
}
check "udev rule gives the seat's user access to each of the kit's bridges" rule_for_every_bridge

# The configure step applies the packaged rule to bridges plugged in before the package came.
dpkg-deb -e "$deb" "$scratch/control"
check "configure step applies the rule to plugged-in bridges" \
    grep -qx "    /usr/lib/$name/usb-bridge-access.sh --package-installed" "$scratch/control/postinst"
check "configure step is executable" test "$(stat -c %a "$scratch/control/postinst")" = 755

# tindra-cli where technicians look for it: its manual page renders without a warning and covers
# every command and the exit codes; its fix for a port the user may not use names the bridge
# access script where the package puts it (checked below, with a device); its page check finds
# no error in the packaged page script, prints what it warns about, and pictures every page.
cli=$root/usr/bin/tindra-cli
manual=$(gzip -dc "$root/usr/share/man/man1/tindra-cli.1.gz")
check "tindra-cli's manual page renders without a warning" \
    test -z "$(groff -man -Tutf8 -ww -z <<<"$manual" 2>&1)"
manual_covers() {
    local text part
    text=$(groff -man -Tascii -P-cbou <<<"$manual" 2>/dev/null)
    for part in '^ +(flash|ports|check|pages) +[A-Z]' '^ +records( push)?$' '^JSON OUTPUT' \
        'bytes_written' '^UPDATE RECORDS' 'limit_seconds' '^EXIT STATUS' '^ +[0-7] +' \
        '^ +6 +pages: the page script' '^ +7 +the +record +target'; do
        [ "$(grep -cE "$part" <<<"$text")" -ge 1 ] || { echo "manual page lacks $part" >&2; return 1; }
    done
    [ "$(grep -cE '^ +(flash|ports|check|pages) +[A-Z]' <<<"$text")" -eq 4 ] &&
        [ "$(grep -cE '^ +records( push)?$' <<<"$text")" -eq 2 ] &&
        [ "$(grep -cE '^ +[0-7] +[a-z]' <<<"$text")" -eq 8 ]
}
check "tindra-cli's manual page covers its commands, JSON and exit codes" manual_covers
check "the launcher's manual page renders without a warning" \
    test -z "$(gzip -dc "$root/usr/share/man/man1/$name.1.gz" | groff -man -Tutf8 -ww -z 2>&1)"
pages_out=$("$cli" pages --script "$kit/installer.ini" --out "$scratch/pages" \
    2>"$scratch/pages.err") && pages_rc=0 || pages_rc=$?
[ -z "$pages_out" ] || printf '%s\n' "$pages_out"
check "tindra-cli pages finds no error in the packaged page script" test "$pages_rc" -eq 0
check "tindra-cli pages pictures its 15 pages" \
    test "$(find "$scratch/pages" -name '*.png' | wc -l)" -eq 15

desktop=$root/usr/share/applications/$name.desktop
check "menu entry names the product" grep -qxF "Name=$product" "$desktop"
check "menu entry starts the launcher" grep -qx "Exec=$name" "$desktop"
check "menu entry names the packaged icon" grep -qx "Icon=$name" "$desktop"
check "menu entry claims the kit's windows" grep -qx "StartupWMClass=$name" "$desktop"
if command -v desktop-file-validate >/dev/null; then
    check "menu entry is valid" desktop-file-validate "$desktop"
fi

# The simulated device is there from the start as a CP210x bridge at ttyUSB0 (COM33) that
# "nobody" may use, so the wizard goes straight on to the update; it answers at once.
boot_start=0xF800
mkdir -p "$scratch/ports" "$scratch/sys/class/tty/ttyUSB0/device" "$scratch/system-root"
ln -s ../../../../bus/usb-serial/drivers/cp210x "$scratch/sys/class/tty/ttyUSB0/device/driver"
kit_start_device "$devicesim" COM33 "$scratch" --port-dir "$scratch/ports" --mode app \
    --boot-start "$boot_start" --no-pacing --erase-ms 0 --write-ms 0 \
    --flash-out "$scratch/flash.hex" || exit 1
# Before "nobody" may use the device: tindra-cli's fix names the packaged bridge access script.
cli_denied=$(cd "$scratch" && runuser -u nobody -- env NORVCOMM_PORT_DIR="$scratch/ports" \
    "$cli" flash --port COM33 2>&1) && cli_rc=0 || cli_rc=$?
check "tindra-cli's fix for a port this user may not use names the packaged script" \
    test "$cli_rc" -eq 4 -a -n "$(grep -F 'COM33: permission denied' <<<"$cli_denied" |
        grep -F "run the kit's bridge access script /usr/lib/$name/usb-bridge-access.sh")"
chown nobody "$KIT_SIM_TERMINAL"

# The launcher as "nobody" on a display that only listens on its own socket, open to every
# local user. The wizard must find its page script and the flasher in the user's copy and the
# flasher must leave its result there.
home=$scratch/home
mkdir -p "$home/runtime"
chown -R nobody "$home"
chmod 700 "$home/runtime"
kit_xvfb "$scratch" -ac
as_nobody=(runuser -u nobody -- env -i HOME="$home" PATH=/usr/bin:/bin
           XDG_RUNTIME_DIR="$home/runtime" TINDRA_KIT_DIR="$kit")
(cd "$scratch" && exec "${as_nobody[@]}" DISPLAY="$DISPLAY" NORVCOMM_PORT_DIR="$scratch/ports" \
    NORVCOMM_SYSFS_ROOT="$scratch/sys" TINDRA_SYSTEM_ROOT="$scratch/system-root" \
    sh "$root/usr/bin/$name") >>"$scratch/launch.log" 2>&1 &
wizard_pid=$!
KIT_BACKGROUND+=("$wizard_pid")
copy=$home/.local/share/$name
wid=$(kit_wizard_window) || true
window_props=""
if [ -n "$wid" ]; then
    window_props=$(xprop -id "$wid" WM_CLASS _NET_WM_ICON 2>/dev/null | head -n 2) || true
    kit_follow_wizard "$scratch" "$kit/installer.ini" "$wid" "$wizard_pid"
    kit_end_wizard "$wid" "$wizard_pid"
fi
kit_stop_device
check "wizard's window shows" test -n "$wid"
# The desktop files it under the menu entry by its class and shows the kit's icon.
check "wizard's window belongs to the menu entry" grep -q "^WM_CLASS(STRING) = .*\"$name\"\$" \
    <<<"$window_props"
check "wizard's window carries the kit's icon" grep -q '^_NET_WM_ICON(CARDINAL) = .*Icon (64 x 64)' \
    <<<"$window_props"
check "wizard went through to its closing page" test "${KIT_WIZARD_LAST-}" = Page4
check "wizard ended with exit code 0" test "${KIT_WIZARD_RC-}" = 0
check "flasher wrote OK into the user's copy" test "$(cat "$copy/status.dat" 2>/dev/null)" = OK
check "device holds the firmware" "$flashcheck" "$scratch/flash.hex" "$boot_start"
# The launcher's own rule: every file of the installed kit is in the copy as it is installed.
check "copy holds the kit" test -z "$(diff -rq "$kit" "$copy" 2>&1 |
    grep -vF "Only in $copy")"

# A kit folder "nobody" may not write, run as it lies (the packaged folder, as a kit unpacked by
# hand where only root writes): the flasher runs in the user's own folder and leaves its result
# there, and the update still reaches the closing page.
kit_start_device "$devicesim" COM33 "$scratch" --port-dir "$scratch/ports" --mode app \
    --boot-start "$boot_start" --no-pacing --erase-ms 0 --write-ms 0 \
    --flash-out "$scratch/flash-locked.hex" || exit 1
chown nobody "$KIT_SIM_TERMINAL"
locked_kit=$kit
locked_home=$scratch/locked-home
mkdir -p "$locked_home/runtime"
chown -R nobody "$locked_home"
chmod 700 "$locked_home/runtime"
(cd "$locked_kit" && exec runuser -u nobody -- env -i HOME="$locked_home" PATH=/usr/bin:/bin \
    XDG_RUNTIME_DIR="$locked_home/runtime" DISPLAY="$DISPLAY" NORVCOMM_PORT_DIR="$scratch/ports" \
    NORVCOMM_SYSFS_ROOT="$scratch/sys" TINDRA_SYSTEM_ROOT="$scratch/system-root" \
    "$locked_kit/installer") >>"$scratch/launch.log" 2>&1 &
wizard_pid=$!
KIT_BACKGROUND+=("$wizard_pid")
KIT_WIZARD_LAST=""
wid=$(kit_wizard_window "$wizard_pid") || true
if [ -n "$wid" ]; then
    kit_follow_wizard "$scratch" "$locked_kit/installer.ini" "$wid" "$wizard_pid"
    kit_end_wizard "$wid" "$wizard_pid"
fi
kit_stop_device
check "kit folder nobody may write: the update reaches its closing page" \
    test "${KIT_WIZARD_LAST-}" = Page4
# The programs' own folder for their result, which does not take the kit's name.
check "  the flasher wrote OK into the user's own folder" \
    test "$(cat "$locked_home/.local/share/tindra-kit/flasher/status.dat" 2>/dev/null)" = OK
check "  and nothing into the kit folder" test ! -e "$locked_kit/status.dat"
check "  the device holds the firmware" "$flashcheck" "$scratch/flash-locked.hex" "$boot_start"

# A changed installed kit (an upgrade) is copied afresh, also while a wizard still runs from the
# copy (here when the run above did not end); what the programs wrote stays.
echo "; changed" >>"$copy/installer.ini"
runuser -u nobody -- touch "$copy/written-by-user"
(cd "$scratch" && exec "${as_nobody[@]}" QT_QPA_PLATFORM=offscreen sh "$root/usr/bin/$name") \
    >>"$scratch/launch.log" 2>&1 &
KIT_BACKGROUND+=("$!")
for _ in $(seq 50); do
    cmp -s "$kit/installer.ini" "$copy/installer.ini" && break
    sleep 0.1
done
check "copy made afresh when it differs" cmp -s "$kit/installer.ini" "$copy/installer.ini"
check "files written in the copy stay" test -f "$copy/written-by-user"
if [ "$fail" -ne 0 ]; then
    echo "launcher and wizard messages:" >&2
    tail -n 30 "$scratch/launch.log" >&2
fi
exit "$fail"
