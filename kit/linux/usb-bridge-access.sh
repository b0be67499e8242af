#!/bin/sh
# Makes the device's USB serial bridge (USB id 10c4:ea60) usable on Linux, where no vendor driver
# needs installing: a udev rule gives the user logged in at the seat access to its serial port
# (TAG+="uaccess"; the file sorts before 73-seat-late.rules, which acts on that tag) and tells
# ModemManager to leave the port alone (ID_MM_DEVICE_IGNORE). The rule is written as root, through
# pkexec when the caller is not root; udev then reloads its rules and replays the events of the
# bridges plugged in, so that they get the rule's rights at once.
#
# Whose access counts is the user's who started it: the caller, or after pkexec the user who asked
# (PKEXEC_UID). When the identical rule is in place and every bridge plugged in is usable by that
# user, it ends at once without asking for root. A bridge that is not usable has the rule applied
# again (also when it was in place already); one still not usable then is explained, exit code 1.
#
# pkexec runs the package's copy of this script (/usr/lib/tindra-kit) when it is there and only
# root may change it, never a copy the user could have changed; a kit folder unpacked by hand
# escalates itself.
#
#   usb-bridge-access.sh                     as the kit's driver installer, or by a technician
#   usb-bridge-access.sh --package-installed the package's configure step: the packaged rule is
#                                            applied to the bridges plugged in, nothing else
#
# Environment:
#   TINDRA_SYSTEM_ROOT  a directory that stands in for the system root (tests, demos): the rules,
#                       the package's files, sysfs and /dev are looked for under it. pkexec and
#                       udevadm are still the ones on PATH, so a test puts stand-ins there.
#
# Exit code: 0 when the rule is in place and every bridge plugged in is usable, else not 0.
set -eu

root=${TINDRA_SYSTEM_ROOT:-}
rules_dir=$root/etc/udev/rules.d
rule_file=$rules_dir/70-tindra-usb-bridge.rules
rule='# Serial bridge of the Tindra firmware update kit: usable by the logged-in user, not a modem.
SUBSYSTEM=="tty", ATTRS{idVendor}=="10c4", ATTRS{idProduct}=="ea60", TAG+="uaccess", ENV{ID_MM_DEVICE_IGNORE}="1"'

# The kit's package installs the same rule among the system's rules; a file of the same name in
# /etc overrides that one, so the packaged rule counts only when /etc has none.
packaged_rule=$root/usr/lib/udev/rules.d/70-tindra-usb-bridge.rules
packaged_script=$root/usr/lib/tindra-kit/usb-bridge-access.sh
sys=$root/sys
dev=$root/dev

user_id=${PKEXEC_UID:-$(id -u)}

rule_in_place() {
    if [ -e "$rule_file" ]; then
        printf '%s\n' "$rule" | cmp -s - "$rule_file"
    else
        [ -f "$packaged_rule" ] && printf '%s\n' "$rule" | cmp -s - "$packaged_rule"
    fi
}

# Written beside the target and renamed, so udev never reads half a rule.
write_rule() {
    mkdir -p "$rules_dir"
    printf '%s\n' "$rule" >"$rule_file.new"
    chmod 644 "$rule_file.new"
    mv -f "$rule_file.new" "$rule_file"
}

# The tty names of the bridges plugged in, one a line: ttys whose USB device, a folder above the
# tty's device in sysfs, carries the bridge's ids.
plugged_bridges() {
    for tty in "$sys"/class/tty/*; do
        dir=$(cd -P "$tty/device" 2>/dev/null && pwd) || continue
        while [ -n "$dir" ] && [ "$dir" != "$sys" ]; do
            if [ -f "$dir/idVendor" ] && [ -f "$dir/idProduct" ]; then
                if [ "$(cat "$dir/idVendor")" = 10c4 ] && [ "$(cat "$dir/idProduct")" = ea60 ]; then
                    echo "${tty##*/}"
                fi
                break
            fi
            dir=${dir%/*}
        done
    done
}

# Whether the user whose access counts may read and write FILE, by the system's own check
# (rights, groups, access lists); as root, that user's rights are taken on for the check.
usable() {
    if [ "$user_id" -eq "$(id -u)" ]; then
        [ -r "$1" ] && [ -w "$1" ]
        return
    fi
    if group=$(id -g "$user_id" 2>/dev/null); then
        groups=--init-groups
    else
        group=$user_id
        groups=--clear-groups
    fi
    # The file is the inner shell's argument, not expanded here.
    # shellcheck disable=SC2016
    setpriv --reuid="$user_id" --regid="$group" "$groups" sh -c '[ -r "$1" ] && [ -w "$1" ]' sh "$1"
}

# The bridges plugged in that the user may not use, one a line.
unusable_bridges() {
    for tty in $(plugged_bridges); do
        usable "$dev/$tty" || echo "$tty"
    done
}

# Only root can change the file or the folder it lies in.
root_owned() {
    for path in "$1" "$(dirname "$1")"; do
        [ "$(stat -c %u "$path")" -eq 0 ] || return 1
        [ $((0$(stat -c %a "$path") & 022)) -eq 0 ] || return 1
    done
}

# Reloads udev's rules and replays the events of the bridges plugged in. False without udevadm
# or when it fails.
apply_rule() {
    if ! command -v udevadm >/dev/null 2>&1; then
        echo "udevadm not found: the rule applies from the next start or plug-in." >&2
        return 1
    fi
    # Called where a failure does not stop the script, so each step says so itself.
    udevadm control --reload || return 1
    for tty in $(plugged_bridges); do
        udevadm trigger --action=change "$sys/class/tty/$tty" || return 1
    done
    udevadm settle --timeout=10 || true
}

if [ "${1-}" = --package-installed ]; then
    if [ -n "$(plugged_bridges)" ]; then
        apply_rule || true
    fi
    exit 0
fi

blocked=$(unusable_bridges)
if rule_in_place && [ -z "$blocked" ]; then
    echo "The USB serial bridge is set up already."
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    if ! command -v pkexec >/dev/null 2>&1; then
        echo "Setting up the USB serial bridge needs root rights, and pkexec is not installed." >&2
        echo "Run this as root: $0" >&2
        exit 1
    fi
    if [ -f "$packaged_script" ] && root_owned "$packaged_script"; then
        self=$packaged_script
    else
        case $0 in
            /*) self=$0 ;;
            *) self=$(pwd)/$0 ;;
        esac
    fi
    exec pkexec "$self"
fi

if rule_in_place; then
    echo "The rule is in place; applying it again to the bridge plugged in."
else
    write_rule
    echo "Rule written to $rule_file."
fi
applied=yes
apply_rule || applied=no

blocked=$(unusable_bridges)
[ -z "$blocked" ] && exit 0
user_name=$(id -un "$user_id" 2>/dev/null || echo "user $user_id")
for tty in $blocked; do
    group=$(stat -c %G "$dev/$tty" 2>/dev/null || echo dialout)
    if [ "$applied" = no ]; then
        echo "$user_name may not use $dev/$tty until the bridge is plugged in again." >&2
        continue
    fi
    echo "The rule is applied, but $user_name still may not use $dev/$tty. The rule gives the" >&2
    echo "bridge to the user at this computer's own screen and keyboard (a local seat); a remote" >&2
    echo "or a second login does not get it. Log in at the computer itself, or add the user to" >&2
    echo "the device's group (as root: usermod -aG $group $user_name) and log in again." >&2
done
exit 1
