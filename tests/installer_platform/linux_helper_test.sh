#!/bin/sh
# Tests of the kit's Linux helper against a stand-in system root. pkexec and udevadm are stand-ins
# on PATH that only record their calls, so nothing here touches the real system.
#   linux_helper_test.sh HELPER CASE
set -eu

helper=$1
case_name=$2
nobody=65534

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/bin" "$work/root"
for tool in pkexec udevadm; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$work" >"$work/bin/$tool"
    chmod 755 "$work/bin/$tool"
done
: >"$work/calls"
chmod 666 "$work/calls"
# A copy every user may run.
cp "$helper" "$work/helper.sh"
chmod 755 "$work/helper.sh"
PATH=$work/bin:$PATH
export PATH

rule_file=$work/root/etc/udev/rules.d/70-tindra-usb-bridge.rules

fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

expect_no_calls() {
    [ ! -s "$work/calls" ] || fail "called: $(cat "$work/calls")"
}

expect_rule() {
    [ -f "$rule_file" ] || fail "no rule file"
    for part in 'SUBSYSTEM=="tty"' 'ATTRS{idVendor}=="10c4"' 'ATTRS{idProduct}=="ea60"' \
        'TAG+="uaccess"' 'ENV{ID_MM_DEVICE_IGNORE}="1"'; do
        grep -v '^#' "$rule_file" | grep -qF "$part" || fail "rule lacks $part"
    done
    [ "$(grep -vc '^#' "$rule_file")" -eq 1 ] || fail "not one rule line"
    [ "$(find "$(dirname "$rule_file")" -type f | wc -l)" -eq 1 ] || fail "files left beside it"
}

run_helper() {
    TINDRA_SYSTEM_ROOT=$work/root "$work/helper.sh" >"$work/out" 2>&1 || fail "exit code $?"
}

case $case_name in
installs)
    run_helper
    expect_rule
    expect_no_calls
    ;;
second_run_does_nothing)
    run_helper
    before=$(ls -i "$rule_file")
    run_helper
    grep -q "already" "$work/out" || fail "second run did not see the rule: $(cat "$work/out")"
    [ "$(ls -i "$rule_file")" = "$before" ] || fail "rule file rewritten"
    expect_rule
    expect_no_calls
    ;;
packaged_rule_counts)
    # The package's copy of the rule is enough; one of the same name in /etc overrides it.
    packaged=$work/root/usr/lib/udev/rules.d
    mkdir -p "$packaged"
    TINDRA_SYSTEM_ROOT=$work/other "$work/helper.sh" >/dev/null 2>&1 || fail "no rule to copy"
    cp "$work/other/etc/udev/rules.d/70-tindra-usb-bridge.rules" "$packaged/"
    run_helper
    grep -q "already" "$work/out" || fail "packaged rule not seen: $(cat "$work/out")"
    [ ! -e "$rule_file" ] || fail "rule written beside the packaged one"
    mkdir -p "$(dirname "$rule_file")"
    echo 'SUBSYSTEM=="tty", ATTRS{idVendor}=="10c4", MODE="0600"' >"$rule_file"
    run_helper
    grep -q "already" "$work/out" && fail "an overriding rule in /etc was ignored"
    expect_rule
    expect_no_calls
    ;;
replaces_another_rule)
    mkdir -p "$(dirname "$rule_file")"
    echo 'SUBSYSTEM=="tty", ATTRS{idVendor}=="10c4", MODE="0666"' >"$rule_file"
    run_helper
    grep -q "already" "$work/out" && fail "took another rule for its own"
    expect_rule
    expect_no_calls
    ;;
non_root_in_stand_in_root)
    chown -R "$nobody:$nobody" "$work/root"
    TINDRA_SYSTEM_ROOT=$work/root setpriv --reuid=$nobody --regid=$nobody --clear-groups \
        "$work/helper.sh" >"$work/out" 2>&1 || fail "exit code $?: $(cat "$work/out")"
    expect_rule
    [ "$(stat -c %u "$rule_file")" -eq $nobody ] || fail "not written by the caller"
    expect_no_calls
    ;;
non_root_asks_pkexec)
    # On the real system (no stand-in root) a user without the rule is sent through pkexec, with
    # the helper's absolute path even when started by a relative one.
    if [ -e /etc/udev/rules.d/70-tindra-usb-bridge.rules ]; then
        echo "the rule is installed on this machine: nothing to ask for"
        exit 77
    fi
    (cd "$work" && setpriv --reuid=$nobody --regid=$nobody --clear-groups ./helper.sh) \
        >"$work/out" 2>&1 || fail "exit code $?: $(cat "$work/out")"
    [ "$(cat "$work/calls")" = "pkexec $work/./helper.sh" ] ||
        [ "$(cat "$work/calls")" = "pkexec $work/helper.sh" ] ||
        fail "calls: $(cat "$work/calls")"
    [ ! -e "$work/root/etc" ] || fail "wrote into the stand-in root"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "ok: $case_name"
