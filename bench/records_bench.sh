#!/usr/bin/env bash
# 16 devices through one tindra-cli, without update records and with records into a PostgreSQL
# server, in alternating rounds: the slowest update's time against its limit in each run, the
# spread between the runs of each kind, and the record write's own time per device (median,
# worst). The server is started here: Debian's PostgreSQL, a fresh cluster in a temporary folder
# run by the user nobody on a port of its own, password authentication over 127.0.0.1; stopped at
# the end.
#   bash bench/records_bench.sh BENCHDIR [ROUNDS]
set -euo pipefail
dir=$(realpath "$1")
rounds=${2-3}
bin=$(find /usr/lib/postgresql -maxdepth 2 -name bin -type d | sort -V | tail -n 1)
[ -n "$bin" ] || { echo "no PostgreSQL server installed" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tindra-records-bench.XXXXXX")
password=bench-pw-$$
nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
cleanup() {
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
target=postgresql://line@127.0.0.1:$port/updates

# run KIND: one bench run; its figures line, or nothing when a device failed (a run that only
# misses the time target counts: the comparison is the point here).
run() {
    local args=() out
    [ "$1" = records ] && args=(--record "$target")
    out=$("$dir/bench/cli_bench" --cli "$dir/cli/tindra-cli" --simulator "$dir/devicesim/devicesim" \
        --devices 16 "${args[@]}") || true
    grep -q '^every device OK' <<<"$out" || { echo "$1 run failed:" >&2; echo "$out" >&2; return 1; }
    sed -n 's/^figures: //p' <<<"$out"
}
figure() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }

echo "load $(cut -d' ' -f1 /proc/loadavg) at the start; $rounds rounds, the order turned each round" >&2
without=() with=() medians=() worsts=()
status=0
for round in $(seq 1 "$rounds"); do
    order=(plain records)
    [ $((round % 2)) -eq 0 ] && order=(records plain)
    for kind in "${order[@]}"; do
        echo "round $round: $kind ..." >&2
        line=$(run "$kind") || { status=1; continue; }
        if [ "$kind" = plain ]; then
            without+=("$(figure slowest_ratio "$line")")
        else
            with+=("$(figure slowest_ratio "$line")")
            medians+=("$(figure record_median_ms "$line")")
            worsts+=("$(figure record_worst_ms "$line")")
        fi
    done
done
[ "${#without[@]}" -gt 0 ] && [ "${#with[@]}" -gt 0 ] || exit 1

stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2; printf "%.4f %.4f %.4f", m, v[1], v[NR]}'; }
read -r wo_med wo_min wo_max <<<"$(stats "${without[@]}")"
read -r wi_med wi_min wi_max <<<"$(stats "${with[@]}")"
read -r rec_med _ _ <<<"$(stats "${medians[@]}")"
read -r _ _ rec_worst <<<"$(stats "${worsts[@]}")"
printf '\n| 16 devices, slowest wall/limit | runs | median | min | max | spread |\n|---|---|---|---|---|---|\n'
printf '| without records | %s | %.3f | %.3f | %.3f | %.3f |\n' "${without[*]}" "$wo_med" "$wo_min" "$wo_max" \
    "$(awk "BEGIN {print $wo_max - $wo_min}")"
printf '| with records (PostgreSQL) | %s | %.3f | %.3f | %.3f | %.3f |\n' "${with[*]}" "$wi_med" "$wi_min" \
    "$wi_max" "$(awk "BEGIN {print $wi_max - $wi_min}")"
printf '\nrecord write per device: median %.2f ms (median of the runs), worst %.2f ms\n' "$rec_med" "$rec_worst"
awk -v a="$wo_med" -v b="$wi_med" -v s1="$(awk "BEGIN {print $wo_max - $wo_min}")" \
    -v s2="$(awk "BEGIN {print $wi_max - $wi_min}")" 'BEGIN {
    d = b - a; s = s1 > s2 ? s1 : s2
    printf "difference of the medians %.3f, spread %.3f: %s\n", d, s, (d <= s && -d <= s) ? "within the spread" : "BEYOND THE SPREAD" }'
exit "$status"
