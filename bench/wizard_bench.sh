#!/usr/bin/env bash
# The whole kit against the flasher alone, on the same simulated device and the same virtual X
# server: wizard start to page 4 (continue clicked as soon as a page asks for it, the device
# present from the start), then the flasher started by hand with the port name. Reports the
# wizard's own share of the time (its wall time minus the flasher's and minus the two one-second
# waits of its flow: the wait after page 2's successful look for the port, and page 3's pause) and
# its processor time while it waits (page 2's wait and the flasher run).
#   wizard_bench.sh KIT_FOLDER DEVICESIM [ROUNDS]
# Everything it starts runs in its own process group; kill the group to stop it.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/wizard.sh"

kit_src=$1
sim=$2
rounds=${3:-3}
port=COM33
ticks=$(getconf CLK_TCK)
work=$(mktemp -d "${TMPDIR:-/tmp}/tindra-wizard-bench.XXXXXX")
cleanup() {
    kit_stop_background
    rm -rf "$work"
}
trap cleanup EXIT

now_ns() { date +%s%N; }

# Processor time (user + system, in ticks) of process $1 itself, without its children.
cpu_ticks() {
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

kit_xvfb "$work"
kit_wizard_buttons

# A bridge served by cp210x as ttyUSB0, which the port-name rule calls COM33.
mkdir -p "$work/sys/class/tty/ttyUSB0/device" "$work/ports"
ln -s ../../../../bus/usb-serial/drivers/cp210x "$work/sys/class/tty/ttyUSB0/device/driver"
export NORVCOMM_SYSFS_ROOT="$work/sys" NORVCOMM_PORT_DIR="$work/ports"

# The device as the flasher benchmark runs it: paced at the line rate, 16 ms per erase and
# 56 ms per write command.
start_device() {
    rm -f "$work/ports/$port"
    kit_start_device "$sim" "$port" "$work" --mode app --erase-ms 16 --write-ms 56 || exit 1
}

# One run of the flasher alone; prints its wall time in ns.
flasher_alone() {
    local run="$work/alone" started ended
    rm -rf "$run"
    mkdir -p "$run"
    start_device
    started=$(now_ns)
    (cd "$run" && "$kit/Tindra" "$port" >/dev/null 2>&1)
    ended=$(now_ns)
    kit_stop_device
    [ "$(cat "$run/status.dat" 2>/dev/null)" = OK ] || { echo "the flasher alone failed" >&2; exit 1; }
    echo $((ended - started))
}

# One run of the whole kit; prints "wall_ns waiting_wall_ns waiting_cpu_ticks clicking_ns": its
# wall time without the user's time, from each page's title to the start of the click on it.
kit_run() {
    kit="$work/kit"
    rm -rf "$kit"
    cp -a "$kit_src" "$kit"
    start_device
    local started installer_pid wid
    started=$(now_ns)
    (cd "$kit" && exec ./installer >/dev/null 2>&1) &
    installer_pid=$!
    # Looked for in short steps: xdotool's own --sync looks only twice a second.
    wid=
    for _ in $(seq 1000); do
        wid=$(xdotool search --onlyvisible --pid "$installer_pid" --name . 2>/dev/null |
            head -n1) || true
        [ -n "$wid" ] && break
        sleep 0.02
    done
    [ -n "$wid" ] || { echo "the wizard's window did not show" >&2; exit 1; }
    # Every change of the title with the moment it was seen.
    # The file is there before the loop below reads it: a sed on a missing file would end this
    # script (set -e) before the stamper has made it.
    rm -f "$work/spy"
    : >"$work/titles"
    mkfifo "$work/spy"
    xprop -spy -id "$wid" _NET_WM_NAME >"$work/spy" 2>/dev/null &
    local spy=$!
    while IFS= read -r line; do echo "$(date +%s%N) $line"; done <"$work/spy" >"$work/titles" &
    local stamper=$!

    local seen=0 line at title section page2_at=0 page2_cpu=0 page3_at=0 page3_cpu=0
    local waiting_ns=0 waiting_cpu=0 end_at=0 clicking_ns=0 deadline=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$deadline" ]; do
        line=$(sed -n "$((seen + 1))p" "$work/titles")
        if [ -z "$line" ]; then
            sleep 0.01
            continue
        fi
        seen=$((seen + 1))
        at=${line%% *}
        title=${line#*= \"}
        title=${title%\"}
        section=$(kit_section_of_title "$kit/installer.ini" "$title")
        case "$section" in
            PageWelcome_withDriver | Page1b | Page2b)
                [ "$section" = Page2b ] && {
                    waiting_ns=$((waiting_ns + at - page2_at))
                    waiting_cpu=$((waiting_cpu + $(cpu_ticks "$installer_pid") - page2_cpu))
                }
                # From the page's title to the start of the click is the user's time, not the
                # wizard's; the click itself counts to the wizard.
                clicking_ns=$((clicking_ns + $(now_ns) - at))
                kit_click_continue "$wid"
                ;;
            Page2) page2_at=$at page2_cpu=$(cpu_ticks "$installer_pid") ;;
            Page3) page3_at=$at page3_cpu=$(cpu_ticks "$installer_pid") ;;
            Page1a) ;;
            Page4)
                end_at=$at
                waiting_ns=$((waiting_ns + at - page3_at))
                waiting_cpu=$((waiting_cpu + $(cpu_ticks "$installer_pid") - page3_cpu))
                break
                ;;
            *) echo "the wizard ended on ${section:-an unknown page}: $title" >&2; exit 1 ;;
        esac
    done
    kill -TERM "$installer_pid" "$spy" 2>/dev/null || true
    wait "$installer_pid" "$spy" "$stamper" 2>/dev/null || true
    kit_stop_device
    [ "$end_at" -gt 0 ] || { echo "the wizard did not reach page 4" >&2; exit 1; }
    [ "$(cat "$kit/status.dat" 2>/dev/null)" = OK ] || { echo "the kit's update failed" >&2; exit 1; }
    echo "$((end_at - started - clicking_ns)) $waiting_ns $waiting_cpu $clicking_ns"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/alone.txt"
: >"$work/kit.txt"
for round in $(seq "$rounds"); do
    echo "wizard benchmark round $round of $rounds ..." >&2
    kit_run >>"$work/kit.txt"
    flasher_alone >>"$work/alone.txt"
done

kit_ns=$(cut -d' ' -f1 "$work/kit.txt" | median)
click_ns=$(cut -d' ' -f4 "$work/kit.txt" | median)
alone_ns=$(median <"$work/alone.txt")
waiting=$(awk -v t="$ticks" '{ ns += $2; cpu += $3 } END { printf "%.2f %.3f %.2f", ns / 1e9, cpu / t, 100 * (cpu / t) / (ns / 1e9) }' "$work/kit.txt")
read -r waiting_s waiting_cpu_s waiting_pct <<<"$waiting"
awk -v k="$kit_ns" -v a="$alone_ns" -v c="$click_ns" -v r="$rounds" -v ws="$waiting_s" \
    -v wc="$waiting_cpu_s" -v wp="$waiting_pct" 'BEGIN {
    share = (k - a) / 1e9 - 2
    printf "| whole kit, wizard start to page 4, without the user'"'"'s time (median of %d) | flasher alone | two prescribed waits | wizard'"'"'s own share | target |\n", r
    printf "|---|---|---|---|---|\n"
    printf "| %.2f s | %.2f s | 2.00 s | %.2f s | < 0.5 s |\n", k / 1e9, a / 1e9, share
    printf "\nthe user'"'"'s time (from the title of each page to the start of its click): %.2f s, not counted\n", c / 1e9
    printf "\nwizard while waiting (page 2 and the flasher run, all rounds): %.3f s CPU in %.2f s wall = %.2f%% (target < 2%%)\n", wc, ws, wp
}'
