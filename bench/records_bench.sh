#!/usr/bin/env bash
# Simulated devices through one tindra-cli, without update records and with records into a
# PostgreSQL server, in alternating rounds, for each device count: the slowest update's time
# against its limit in each run, the median and spread (min-max) of each kind, whether the median
# with records is within 1 % of the one without, and the record write's own time per device
# (median, worst). Then, per count, one run with records during which the server is frozen
# (SIGSTOP to its processes once the batch's started records are in): how long after a worker's
# last step the parent noticed its end, at worst, beside the same figure of the normal runs; the
# run must end while the server is still frozen, and once it is thawed a push writes what it
# spooled. The server is started here: Debian's PostgreSQL, a fresh cluster in a temporary folder
# run by the user nobody on a port of its own, password authentication over 127.0.0.1; stopped
# at the end.
#   bash bench/records_bench.sh BENCHDIR [ROUNDS [COUNTS]]    e.g. build/bench 5 "16 32"
set -euo pipefail
dir=$(realpath "$1")
rounds=${2-5}
counts=${3-16 32}
bin=$(find /usr/lib/postgresql -maxdepth 2 -name bin -type d | sort -V | tail -n 1)
[ -n "$bin" ] || { echo "no PostgreSQL server installed" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tindra-records-bench.XXXXXX")
password=bench-pw-$$
nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
# The cluster's processes: its postmaster and those it started.
cluster() {
    local postmaster
    [ -f "$work/data/postmaster.pid" ] || return 0
    postmaster=$(head -n 1 "$work/data/postmaster.pid")
    echo "$postmaster"
    pgrep -P "$postmaster" || true
}
# The postmaster stopped first, so that it starts nothing meanwhile; let go on last.
freeze() { cluster | xargs -r kill -STOP; }
thaw() { cluster | tac | xargs -r kill -CONT; }
cleanup() {
    thaw 2>/dev/null || true
    [ ! -f "$work/data/postmaster.pid" ] ||
        nobody "$bin/pg_ctl" -D "$work/data" -w -t 30 -m fast stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port=
for candidate in $(seq 25432 25532); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
        port=$candidate
        break
    fi
done
[ -n "$port" ] || { echo "no free port" >&2; exit 1; }
chmod 755 "$work"
chown nobody:nogroup "$work"
echo "$password" >"$work/pw"
chown nobody:nogroup "$work/pw"
nobody "$bin/initdb" -D "$work/data" -U postgres --pwfile "$work/pw" -A scram-sha-256 -E UTF8 \
    >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; exit 1; }
nobody "$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 30 \
    -o "-p $port -k $work -c listen_addresses=127.0.0.1" start >/dev/null
PGPASSWORD=$password psql -q -h 127.0.0.1 -p "$port" -U postgres -d postgres \
    -c "CREATE ROLE line LOGIN PASSWORD '$password'" -c "CREATE DATABASE updates OWNER line" \
    >/dev/null
export PGPASSWORD=$password
# The runs' spool stays in this folder, not in the user's.
export XDG_DATA_HOME=$work/xdg
target=postgresql://line@127.0.0.1:$port/updates
query() { psql -Atq -h 127.0.0.1 -p "$port" -U line -d updates -c "$1"; }

# bench COUNT [cli_bench options...]: one cli_bench run of COUNT devices, its output.
bench() {
    local count=$1
    shift
    "$dir/bench/cli_bench" --cli "$dir/cli/tindra-cli" --simulator "$dir/devicesim/devicesim" \
        --devices "$count" "$@" || true
}
# figures KIND OUTPUT: the figures line of a run, or nothing when a device failed (a run that
# only misses the time target counts: the comparison is the point here).
figures() {
    grep -q '^every device OK' <<<"$2" || { echo "$1 run failed:" >&2; echo "$2" >&2; return 1; }
    sed -n 's/^figures: //p' <<<"$2"
}
figure() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2; printf "%.4f %.4f %.4f", m, v[1], v[NR]}'; }
worst() { printf '%s\n' "$@" | sort -g | tail -n 1; }

# frozen COUNT: the run with records whose server is frozen during the batch; its figures line
# with the seconds from the freeze to the run's end and the records still started after the push.
frozen() {
    local count=$1 pid started=0 from to status=0 out
    bench "$count" --record "$target" --record-may-spool >"$work/frozen.out" 2>&1 &
    pid=$!
    for _ in $(seq 1 1200); do
        started=$(query "SELECT count(*) FROM update_records WHERE state = 'started'" || echo 0)
        [ "$started" -ge "$count" ] && break
        sleep 0.05
    done
    if [ "$started" -lt "$count" ]; then
        wait "$pid"
        echo "the batch's started records never reached the server:" >&2
        cat "$work/frozen.out" >&2
        return 1
    fi
    freeze
    from=$(date +%s.%N)
    wait "$pid" || status=$?
    to=$(date +%s.%N)
    thaw
    out=$(cat "$work/frozen.out")
    figures "frozen-server" "$out" >/dev/null || return 1
    "$dir/cli/tindra-cli" records push --record "$target" >/dev/null
    echo "$(figures "frozen-server" "$out") after_freeze_s=$(awk "BEGIN {print $to - $from}")" \
        "still_started=$(query "SELECT count(*) FROM update_records WHERE state = 'started'")"
}

echo "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg) at the start; $rounds rounds per" \
    "count ($counts), the order turned each round" >&2
status=0
table=$'| devices | without records: median (min-max) | with records: median (min-max) | with records within 1 % of without |\n|---|---|---|---|\n'
writes=$'| devices | record write per device: median of the runs, worst | end noticed after, worst device: without records / with records (worst run) | the same with the server frozen | frozen run: ended after the freeze, records written / spooled, slowest wall/limit |\n|---|---|---|---|---|\n'
runs=
for count in $counts; do
    without=() with=() medians=() worsts=() noticed_without=() noticed_with=()
    for round in $(seq 1 "$rounds"); do
        order=(plain records)
        [ $((round % 2)) -eq 0 ] && order=(records plain)
        for kind in "${order[@]}"; do
            echo "$count devices, round $round: $kind ..." >&2
            if [ "$kind" = plain ]; then
                line=$(figures "$kind" "$(bench "$count")") || { status=1; continue; }
                without+=("$(figure slowest_ratio "$line")")
                noticed_without+=("$(figure noticed_worst_ms "$line")")
            else
                line=$(figures "$kind" "$(bench "$count" --record "$target")") ||
                    { status=1; continue; }
                with+=("$(figure slowest_ratio "$line")")
                medians+=("$(figure record_median_ms "$line")")
                worsts+=("$(figure record_worst_ms "$line")")
                noticed_with+=("$(figure noticed_worst_ms "$line")")
            fi
        done
    done
    if [ "${#without[@]}" -eq 0 ] || [ "${#with[@]}" -eq 0 ]; then
        status=1
        continue
    fi
    echo "$count devices, records into a frozen server ..." >&2
    frozen_line=$(frozen "$count") || status=1

    read -r wo_med wo_min wo_max <<<"$(stats "${without[@]}")"
    read -r wi_med wi_min wi_max <<<"$(stats "${with[@]}")"
    read -r rec_med _ _ <<<"$(stats "${medians[@]}")"
    table+=$(awk -v n="$count" -v a="$wo_med" -v a1="$wo_min" -v a2="$wo_max" -v b="$wi_med" \
        -v b1="$wi_min" -v b2="$wi_max" 'BEGIN {
        d = (b - a) / a * 100
        printf "| %d | %.3f (%.3f-%.3f) | %.3f (%.3f-%.3f) | %s (%+.2f %%) |\n", n, a, a1, a2, b, b1,
            b2, (d <= 1 && d >= -1) ? "yes" : "NO", d }')$'\n'
    frozen_cells="failed | failed"
    if [ -n "$frozen_line" ]; then
        frozen_cells=$(printf '%.1f ms | %.1f s, %d / %d, %.3f (%d still started after the push)' \
            "$(figure noticed_worst_ms "$frozen_line")" "$(figure after_freeze_s "$frozen_line")" \
            "$(figure records_written "$frozen_line")" "$(figure records_spooled "$frozen_line")" \
            "$(figure slowest_ratio "$frozen_line")" "$(figure still_started "$frozen_line")")
    fi
    writes+=$(printf '| %d | %.2f ms, %.2f ms | %.1f / %.1f ms | %s |' "$count" "$rec_med" \
        "$(worst "${worsts[@]}")" "$(worst "${noticed_without[@]}")" \
        "$(worst "${noticed_with[@]}")" "$frozen_cells")$'\n'
    runs+="$count devices, slowest wall/limit per run: without ${without[*]}; with ${with[*]}"$'\n'
done
echo "load $(cut -d' ' -f1-3 /proc/loadavg) at the end" >&2
printf '\n%s\n%s\n%s' "$table" "$writes" "$runs"
exit "$status"
