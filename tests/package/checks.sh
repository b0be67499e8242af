# Shared by the package checks: `check WHAT COMMAND...` prints "ok" or "FAIL" for WHAT and notes
# a failure in $fail, so that one run reports every check.
# shellcheck shell=bash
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

# not COMMAND...: succeeds when COMMAND fails, for checks that something is refused.
not() {
    ! "$@"
}
