#!/usr/bin/env bash
# The Linux kit archive of the tree BUILD (target kit_archive): one folder bearing the kit's name
# with the kit folder's files and README.txt, made the same byte for byte each time; the note
# names the kit and every package of the libraries the programs link, found here independently
# of the build (ldd and dpkg -S), and the plugin package Qt cannot be seen to load; unpacked, the
# programs start, the page script finds its pictures and helper (CLI's page check), and the helper
# writes a rule for each of the kit's bridges.
#   linux-archive.sh BUILD WORK CLI
set -euo pipefail
build=$1
work=$2
cli=$3
rm -rf "$work"
mkdir -p "$work"
source "$(dirname "$0")/checks.sh"

described() {
    sed -n "s/^$1=//p" "$build/kit-description.txt"
}
name=$(described name)
version=$(described version)
product=$(described product)
publisher=$(described publisher)
bridges=$(described bridges | tr ';' ' ')
archive=$build/$name-$version-linux-x64.tar.gz

make_archive() {
    cmake --build "$build" --target kit_archive >"$work/build.log" 2>&1 ||
        { cat "$work/build.log" >&2; return 1; }
}
check "the archive is made" make_archive
[ "$fail" -eq 0 ] || exit 1
cp "$archive" "$work/first.tar.gz"

# Made again, with a result file a run of the kit folder left in it: the same bytes.
trap 'rm -f "$build/kit/status.dat"' EXIT
echo OK >"$build/kit/status.dat"
same_again() {
    make_archive && cmp "$work/first.tar.gz" "$archive"
}
check "made again, also with a result file in the kit folder: the same bytes" same_again
rm -f "$build/kit/status.dat"

# One folder, its names sorted as tar lists them, every entry root's and of one time stamp.
expected="$name/
$name/README.txt
$name/Tindra
$name/installer
$name/installer.ini
$name/pictures/"
while IFS= read -r picture; do
    expected+=$'\n'"$name/pictures/$picture"
done < <(cd "$build/kit/pictures" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
expected+=$'\n'"$name/usb-bridge-access.sh"
check "the archive holds the kit folder and its note, sorted" \
    test "$(tar -tzf "$archive")" = "$expected"
listing=$(tar -tvzf "$archive" --numeric-owner)
check "  every entry root's" test -z "$(awk '$2 != "0/0"' <<<"$listing")"
check "  of one time stamp" test "$(awk '{ print $4, $5 }' <<<"$listing" | sort -u | wc -l)" -eq 1
modes_right() {
    local mode entry
    while read -r mode _ _ _ _ entry; do
        case $entry in
            */ | */Tindra | */installer | */usb-bridge-access.sh) [ "${mode:1}" = rwxr-xr-x ] ;;
            *) [ "$mode" = -rw-r--r-- ] ;;
        esac || { echo "$entry: $mode" >&2; return 1; }
    done <<<"$listing"
}
check "  programs and folders executable, the rest readable, by everyone" modes_right

mkdir -p "$work/unpacked"
tar -xzf "$archive" -C "$work/unpacked"
kit=$work/unpacked/$name
readme=$kit/README.txt
check "README names product, version and publisher" \
    test "$(head -n 2 "$readme")" = "$product $version
from $publisher"
check "  how to start the kit" grep -qx '       \./installer' "$readme"
check "  the bridge helper's one request for root" \
    grep -qx '       sudo \./usb-bridge-access\.sh' "$readme"

# The packages of the libraries each program names, through the paths the loader finds.
package_of() {
    local path=$1 candidate owner
    for candidate in "$path" "$(realpath -m "$path")" "${path#/usr}" "/usr${path#/usr}"; do
        if owner=$(dpkg -S "$candidate" 2>/dev/null | grep -v '^diversion' | head -n 1); then
            echo "${owner%%:*}"
            return
        fi
    done
    echo "no package owns $path" >&2
    return 1
}
packages=""
for program in installer Tindra; do
    resolved=$(ldd "$kit/$program")
    for library in $(readelf -d "$kit/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
        path=$(awk -v lib="$library" '$1 == lib && $2 == "=>" { print $3 }' <<<"$resolved")
        packages+=" $(package_of "$path" || echo "(none-for-$library)")"
    done
done
packages=$(tr ' ' '\n' <<<"$packages" | sed '/^$/d' | LC_ALL=C sort -u)
apt_line=$(sed -n 's/^ *sudo apt install //p' "$readme")
apt_names() {
    local package missing=""
    for package in "$@"; do
        [[ " $apt_line " == *" $package "* ]] || missing+=" $package"
    done
    [ -z "$missing" ] || { echo "not in the apt line:$missing" >&2; return 1; }
}
qt_packages=$(grep '^libqt6' <<<"$packages" || true)
check "the programs link Qt 6's core, GUI and widgets" test "$(grep -c 'libqt6\(core\|gui\|widgets\)6' <<<"$qt_packages")" -eq 3
# shellcheck disable=SC2086
check "README's apt line names every Qt 6 package they need" apt_names $qt_packages
# shellcheck disable=SC2086
check "  and every other package of their libraries" apt_names $packages
check "  and the plugin package of TIFF pictures" apt_names qt6-image-formats-plugins
known_packages() {
    local package
    for package in $apt_line; do
        dpkg-query -W "$package" >/dev/null 2>&1 || { echo "no package $package" >&2; return 1; }
    done
}
check "  each a package this system knows" known_packages

# Unpacked, the programs find their libraries and start: the flasher, for a port that is not
# there, leaves its result; the wizard keeps its window up until it is ended.
check "the unpacked programs find every library" \
    not grep -q 'not found' <<<"$(ldd "$kit/installer" "$kit/Tindra")"
mkdir -p "$work/ports" "$work/flasher"
(cd "$work/flasher" && QT_QPA_PLATFORM=offscreen NORVCOMM_PORT_DIR="$work/ports" \
    timeout 60 "$kit/Tindra" COM7 >"$work/flasher.log" 2>&1) || true
check "  the flasher runs and leaves its result for a port that is not there" \
    test -s "$work/flasher/status.dat" -a "$(cat "$work/flasher/status.dat" 2>/dev/null)" != OK
wizard_rc=0
(cd "$kit" && QT_QPA_PLATFORM=offscreen HOME="$work/home" timeout 3 ./installer \
    >"$work/wizard.log" 2>&1) || wizard_rc=$?
check "  the wizard starts and stays until it is ended" test "$wizard_rc" -eq 124
check "  its page script finds the pictures and helper beside it" \
    "$cli" pages --script "$kit/installer.ini"

# The unpacked helper writes a rule line for each of the kit's bridges; udevadm is a stand-in.
mkdir -p "$work/standins"
printf '#!/bin/sh\n' >"$work/standins/udevadm"
chmod 755 "$work/standins/udevadm"
PATH=$work/standins:$PATH TINDRA_SYSTEM_ROOT=$work/system "$kit/usb-bridge-access.sh" >/dev/null
rule=$work/system/etc/udev/rules.d/70-$name-usb-bridge.rules
rule_for_every_bridge() {
    local bridge
    for bridge in $bridges; do
        grep -qF "ATTRS{idVendor}==\"${bridge%:*}\", ATTRS{idProduct}==\"${bridge#*:}\"" "$rule" ||
            { echo "no rule line for $bridge" >&2; return 1; }
    done
}
check "the unpacked helper writes the kit's rule, a line for each bridge" rule_for_every_bridge

if [ "$fail" -ne 0 ]; then
    tail -n 20 "$work/flasher.log" "$work/wizard.log" >&2 || true
else
    rm -rf "$work"
fi
exit "$fail"
