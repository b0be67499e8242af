#!/usr/bin/env bash
# The flasher's window answers the desktop throughout a write that the device does not take: the
# flasher on Qt's X11 platform on a virtual X server of its own, against the simulated device
# that stops taking bytes as write command 3 is due; a probe pings the window (_NET_WM_PING)
# every 100 ms from before the stall until the window goes away and fails when a ping waits
# longer than a second for its answer. The run still ends with "Error during writing".
#   tests/flasher/window-answers-x11.sh TINDRA DEVICESIM PROBE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/build.sh"
source "$here/../../scripts/lib/wizard.sh"

tindra=$(realpath "$1")
devicesim=$(realpath "$2")
probe=$(realpath "$3")

work=$(mktemp -d "${TMPDIR:-/tmp}/tindra-window-answers.XXXXXX")
cleanup() {
    kit_stop_background
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

kit_xvfb "$work"
mkdir -p "$work/ports" "$work/run"
kit_start_device "$devicesim" COM7 "$work" --port-dir "$work/ports" --no-pacing --erase-ms 0 \
    --write-ms 0 --transcript "$work/transcript" --write-fault 3:stall
# The transcript's clock starts with the device, just before it wrote its ready line.
device_started_ms=$(date -r "$work/sim.out" +%s%3N)

"$probe" Progress 60 >"$work/probe.out" 2>"$work/probe.err" &
probe_pid=$!
(cd "$work/run" && NORVCOMM_PORT_DIR="$work/ports" QT_QPA_PLATFORM=xcb timeout 120 "$tindra" COM7) \
    >"$work/tindra.log" 2>&1 || true
probe_status=0
wait "$probe_pid" || probe_status=$?
kit_stop_device

fail=0
failed() {
    echo "FAIL: $*"
    fail=1
}
result=$(tr -d '\r' <"$work/run/status.dat" 2>/dev/null || echo "(no status.dat)")
echo "result: $result"
echo "probe: $(cat "$work/probe.out")"
[ "$result" = "Error during writing" ] || failed "the run ended with $result"
stall=$(awk '$2 == "--" && $5 == "stall" { print $1; exit }' "$work/transcript")
[ -n "$stall" ] || failed "the device never stopped taking bytes"
[ "$probe_status" -eq 0 ] || failed "the window left pings unanswered: $(cat "$work/probe.err")"
read -r first last < <(awk '{ print $(NF - 2), $NF }' "$work/probe.out") || true
if [ -n "$stall" ] && [ -f "$work/run/status.dat" ] && [ -n "${first-}" ]; then
    stall_ms=$((device_started_ms + stall))
    ended_ms=$(date -r "$work/run/status.dat" +%s%3N)
    echo "the device stopped at $stall_ms, the run ended at $ended_ms;" \
        "pings went out from $first to $last"
    # The pings cover the whole write's wait: from before the stall to the result.
    [ "$first" -le "$stall_ms" ] || failed "the first ping came after the stall"
    [ "$last" -ge $((ended_ms - 500)) ] || failed "the pings ended before the run did"
    [ $((ended_ms - stall_ms)) -ge 2000 ] || failed "the write did not wait for its bound"
fi
if [ "$fail" -ne 0 ]; then
    tail -n 20 "$work/tindra.log" "$work/sim.err" "$work/probe.err" 2>/dev/null || true
fi
exit "$fail"
