#!/bin/sh
# Makes the device's USB serial bridge (USB id 10c4:ea60) usable on Linux, where no vendor driver
# needs installing: a udev rule gives the user logged in at the seat access to its serial port
# (TAG+="uaccess"; the file sorts before 73-seat-late.rules, which acts on that tag) and tells
# ModemManager to leave the port alone (ID_MM_DEVICE_IGNORE). The rule is written as root, through
# pkexec when the caller is not root, and udev then reloads its rules and replays the tty events,
# so a bridge that is already plugged in gets the new rights at once.
#
# When the identical rule is in place already it ends at once with exit code 0, without asking
# for root.
#
# Environment:
#   TINDRA_SYSTEM_ROOT  a directory that stands in for the system root (tests, demos). The rule
#                       goes into <dir>/etc/udev/rules.d with the caller's own rights, and
#                       neither pkexec nor udevadm is run.
#
# Exit code: 0 when the rule is in place, anything else when it is not.
set -eu

root=${TINDRA_SYSTEM_ROOT:-}
rules_dir=$root/etc/udev/rules.d
rule_file=$rules_dir/70-tindra-usb-bridge.rules
rule='# Serial bridge of the Tindra firmware update kit: usable by the logged-in user, not a modem.
SUBSYSTEM=="tty", ATTRS{idVendor}=="10c4", ATTRS{idProduct}=="ea60", TAG+="uaccess", ENV{ID_MM_DEVICE_IGNORE}="1"'

# The kit's package installs the same rule among the system's rules; a file of the same name in
# /etc overrides that one, so the packaged rule counts only when /etc has none.
packaged_rule=$root/usr/lib/udev/rules.d/70-tindra-usb-bridge.rules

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

if rule_in_place; then
    echo "The USB serial bridge is set up already."
    exit 0
fi

if [ -n "$root" ]; then
    write_rule
    echo "Rule written to $rule_file (stand-in system root: udev not reloaded)."
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    if ! command -v pkexec >/dev/null 2>&1; then
        echo "Setting up the USB serial bridge needs root rights, and pkexec is not installed." >&2
        echo "Run this as root: $0" >&2
        exit 1
    fi
    case $0 in
        /*) self=$0 ;;
        *) self=$(pwd)/$0 ;;
    esac
    exec pkexec "$self"
fi

write_rule
echo "Rule written to $rule_file."
if command -v udevadm >/dev/null 2>&1; then
    udevadm control --reload
    udevadm trigger --subsystem-match=tty --action=change
    udevadm settle --timeout=10 || true
else
    echo "udevadm not found: the rule applies from the next start or plug-in." >&2
fi
