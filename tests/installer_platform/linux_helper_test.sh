#!/bin/sh
# Tests of the kit's Linux helper (the bridge access script) against a stand-in system root: its
# rules, the package's files, sysfs and /dev. pkexec and udevadm are stand-ins on PATH that only
# record their calls, so nothing here touches the real system; the stand-in udevadm gives the
# replayed bridge's device to everyone when the case says the user has a local seat, as udev's
# seat rules would.
#   linux_helper_test.sh HELPER NAME BRIDGES PRODUCT CASE
# HELPER is the script the build made for the kit NAME, whose bridges are BRIDGES ("vvvv:pppp",
# separated by blanks) and whose product is PRODUCT.
set -eu

helper=$1
name=$2
bridges=$3
product=$4
case_name=$5
nobody=65534
# shellcheck disable=SC2086
set -- $bridges
bridge_count=$#
first_bridge=$1
# A USB serial device that is none of the kit's bridges.
for foreign in 0403:6001 067b:2303 1a86:7523; do
    case " $bridges " in
        *" $foreign "*) ;;
        *) break ;;
    esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
root=$work/root
mkdir -p "$work/bin" "$root/sys/class/tty" "$root/dev"
printf '#!/bin/sh\necho "pkexec $*" >>"%s/calls"\n' "$work" >"$work/bin/pkexec"
cat >"$work/bin/udevadm" <<EOF
#!/bin/sh
echo "udevadm \$*" >>"$work/calls"
if [ "\$1" = trigger ] && [ -e "$work/seat" ]; then
    for device; do :; done
    chmod 666 "$root/dev/\${device##*/}"
fi
EOF
chmod 755 "$work/bin/pkexec" "$work/bin/udevadm"
: >"$work/calls"
chmod 666 "$work/calls"
PATH=$work/bin:$PATH
export PATH

rule_file=$root/etc/udev/rules.d/70-$name-usb-bridge.rules
# The package's copy, root's, and the user's copy of the kit, which the user may change.
packaged=$root/usr/lib/$name/usb-bridge-access.sh
user_copy=$work/home/kit/usb-bridge-access.sh

fail() {
    echo "FAIL ($case_name): $*" >&2
    [ ! -s "$work/out" ] || sed 's/^/  | /' "$work/out" >&2
    exit 1
}

expect_calls() {
    [ "$(cat "$work/calls")" = "$1" ] || fail "calls:
$(cat "$work/calls")
expected:
$1"
    : >"$work/calls"
}

# The rule: a comment line naming the product, then one line for each bridge.
expect_rule() {
    [ -f "$rule_file" ] || fail "no rule file"
    case $(head -n 1 "$rule_file") in
        "# "*"$product"*) ;;
        *) fail "first line is no comment naming $product" ;;
    esac
    for bridge in $bridges; do
        line=$(grep -F "ATTRS{idVendor}==\"${bridge%:*}\", ATTRS{idProduct}==\"${bridge#*:}\"" \
            "$rule_file") || fail "no rule line for $bridge"
        for part in 'SUBSYSTEM=="tty"' 'TAG+="uaccess"' 'ENV{ID_MM_DEVICE_IGNORE}="1"'; do
            printf '%s\n' "$line" | grep -qF "$part" || fail "rule line for $bridge lacks $part"
        done
    done
    [ "$(grep -vc '^#' "$rule_file")" -eq "$bridge_count" ] || fail "not one rule line per bridge"
    [ "$(find "$(dirname "$rule_file")" -type f | wc -l)" -eq 1 ] || fail "files left beside it"
}

# plug_usb TTY VENDOR:PRODUCT: a USB serial device in sysfs as the kernel shows it, its device
# node root's and closed to others.
plug_usb() {
    usb=$root/sys/devices/pci0000:00/usb1/1-$1
    mkdir -p "$usb/1-1:1.0/$1/tty/$1"
    echo "${2%:*}" >"$usb/idVendor"
    echo "${2#*:}" >"$usb/idProduct"
    ln -s ../../../"$1" "$usb/1-1:1.0/$1/tty/$1/device"
    ln -s "../../devices/pci0000:00/usb1/1-$1/1-1:1.0/$1/tty/$1" "$root/sys/class/tty/$1"
    : >"$root/dev/$1"
    chmod 660 "$root/dev/$1"
}

# A bridge of the kit at ttyUSB0, another USB serial device at ttyUSB1, a serial port without USB.
plug_devices() {
    plug_usb ttyUSB0 "$first_bridge"
    plug_usb ttyUSB1 "$foreign"
    mkdir -p "$root/sys/devices/platform/serial8250/tty/ttyS0"
    ln -s ../../devices/platform/serial8250/tty/ttyS0 "$root/sys/class/tty/ttyS0"
}

install_packaged() {
    mkdir -p "$(dirname "$packaged")"
    cp "$helper" "$packaged"
    chmod 755 "$packaged"
}

install_user_copy() {
    mkdir -p "$(dirname "$user_copy")"
    cp "$helper" "$user_copy"
    chmod 755 "$user_copy"
    chown -R "$nobody:$nobody" "$work/home"
}

as_root() {
    TINDRA_SYSTEM_ROOT=$root "$@" >"$work/out" 2>&1
}

# The user's copy started by nobody, from the kit's folder as the wizard starts it.
as_nobody() {
    (cd "$(dirname "$user_copy")" && TINDRA_SYSTEM_ROOT=$root \
        setpriv --reuid=$nobody --regid=$nobody --init-groups ./usb-bridge-access.sh) \
        >"$work/out" 2>&1
}

# The root half after pkexec: the packaged copy as root for the user who asked.
after_pkexec() {
    as_root env PKEXEC_UID=$nobody "$packaged"
}

reload="udevadm control --reload"
settle="udevadm settle --timeout=10"
replay="udevadm trigger --action=change $root/sys/class/tty/ttyUSB0"

case $case_name in
installs)
    as_root "$helper" || fail "exit code $?"
    expect_rule
    expect_calls "$reload
$settle"
    ;;
second_run_does_nothing)
    as_root "$helper" || fail "exit code $?"
    : >"$work/calls"
    before=$(ls -i "$rule_file")
    as_root "$helper" || fail "exit code $?"
    grep -q "already" "$work/out" || fail "second run did not see the rule"
    [ "$(ls -i "$rule_file")" = "$before" ] || fail "rule file rewritten"
    expect_rule
    expect_calls ""
    ;;
packaged_rule_counts)
    # The package's copy of the rule is enough; one of the same name in /etc overrides it.
    TINDRA_SYSTEM_ROOT=$work/other "$helper" >/dev/null 2>&1 || fail "no rule to copy"
    mkdir -p "$root/usr/lib/udev/rules.d"
    cp "$work/other/etc/udev/rules.d/70-$name-usb-bridge.rules" "$root/usr/lib/udev/rules.d/"
    : >"$work/calls"
    as_root "$helper" || fail "exit code $?"
    grep -q "already" "$work/out" || fail "packaged rule not seen"
    [ ! -e "$rule_file" ] || fail "rule written beside the packaged one"
    expect_calls ""
    mkdir -p "$(dirname "$rule_file")"
    echo 'SUBSYSTEM=="tty", ATTRS{idVendor}=="10c4", MODE="0600"' >"$rule_file"
    as_root "$helper" || fail "exit code $?"
    grep -q "already" "$work/out" && fail "an overriding rule in /etc was ignored"
    expect_rule
    ;;
replaces_another_rule)
    mkdir -p "$(dirname "$rule_file")"
    echo 'SUBSYSTEM=="tty", ATTRS{idVendor}=="10c4", MODE="0666"' >"$rule_file"
    as_root "$helper" || fail "exit code $?"
    grep -q "already" "$work/out" && fail "took another rule for its own"
    expect_rule
    expect_calls "$reload
$settle"
    ;;
plugged_bridge_applied_again)
    # The rule is in place, but the bridge was plugged in before it came, so its device is not
    # the user's: the user's copy asks pkexec to run the package's copy, whose run applies the
    # rule to that bridge alone.
    as_root "$helper" || fail "exit code $?"
    plug_devices
    install_packaged
    install_user_copy
    touch "$work/seat"
    : >"$work/calls"
    before=$(ls -i "$rule_file")
    as_nobody || fail "exit code $?"
    expect_calls "pkexec $packaged"
    after_pkexec || fail "exit code $?"
    expect_calls "$reload
$replay
$settle"
    [ "$(ls -i "$rule_file")" = "$before" ] || fail "rule file rewritten"
    as_nobody || fail "exit code $?"
    grep -q "already" "$work/out" || fail "bridge not usable after the rule was applied"
    expect_calls ""
    ;;
still_not_usable_is_explained)
    # Without a local seat the rule gives the user nothing: said so, exit code not 0.
    as_root "$helper" || fail "exit code $?"
    plug_devices
    install_packaged
    : >"$work/calls"
    if after_pkexec; then
        fail "exit code 0"
    fi
    expect_calls "$reload
$replay
$settle"
    grep -q "nobody still may not use $root/dev/ttyUSB0" "$work/out" || fail "no reason given"
    grep -q "local seat" "$work/out" || fail "no reason given"
    ;;
usable_bridge_needs_nothing)
    as_root "$helper" || fail "exit code $?"
    plug_devices
    install_user_copy
    chmod 666 "$root/dev/ttyUSB0"
    : >"$work/calls"
    as_nobody || fail "exit code $?"
    grep -q "already" "$work/out" || fail "did not see the usable bridge"
    expect_calls ""
    ;;
unpacked_kit_escalates_itself)
    # No root-owned copy of the package (none, then one the user owns): the kit folder's own
    # script goes to pkexec, by its absolute path.
    install_user_copy
    as_nobody || fail "exit code $?"
    expect_calls "pkexec $(dirname "$user_copy")/./usb-bridge-access.sh"
    install_packaged
    chown "$nobody" "$packaged"
    as_nobody || fail "exit code $?"
    expect_calls "pkexec $(dirname "$user_copy")/./usb-bridge-access.sh"
    chown 0 "$packaged"
    chmod 777 "$(dirname "$packaged")"
    as_nobody || fail "exit code $?"
    expect_calls "pkexec $(dirname "$user_copy")/./usb-bridge-access.sh"
    ;;
two_bridges)
    # Every bridge of the kit gets the rule and counts; a USB serial device of another kind
    # (ttyUSB1) neither gets it replayed nor keeps the user's run from ending at once.
    [ "$bridge_count" -ge 2 ] || fail "the kit has one bridge"
    plug_devices
    # shellcheck disable=SC2086
    set -- $bridges
    plug_usb ttyUSB2 "$2"
    install_packaged
    install_user_copy
    touch "$work/seat"
    as_nobody || fail "exit code $?"
    expect_calls "pkexec $packaged"
    after_pkexec || fail "exit code $?"
    expect_rule
    expect_calls "$reload
$replay
udevadm trigger --action=change $root/sys/class/tty/ttyUSB2
$settle"
    as_nobody || fail "exit code $?"
    grep -q "already" "$work/out" || fail "bridges not usable after the rule was applied"
    expect_calls ""
    # The second bridge alone not usable: the user's run asks for root again.
    chmod 660 "$root/dev/ttyUSB2"
    as_nobody || fail "exit code $?"
    expect_calls "pkexec $packaged"
    ;;
package_installed)
    # The package's configure step applies its rule to the bridges plugged in, and only then.
    as_root "$helper" --package-installed || fail "exit code $?"
    expect_calls ""
    plug_devices
    as_root "$helper" --package-installed || fail "exit code $?"
    expect_calls "$reload
$replay
$settle"
    [ ! -e "$rule_file" ] || fail "wrote a rule into /etc"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "ok: $case_name"
