#!/usr/bin/env bash
# The whole scan of a big farm: 16 /24 ranges in network namespaces, 2,000 live boards with
# replies 2 to 50 ms late and dead addresses everywhere else, TIMEOUT 100 ms. Prints the wall
# time, CPU time and peak memory of rigvane-cli scan, the design's floor for the same farm, the
# same figures for rigvane-cli scan --fast (the fast sweep: full status of every board) and, as a
# reference for bare discovery, nmap -T4 --min-parallelism 254 over the same addresses, all in one
# run. The fast sweep's goal: at most 1.5 x nmap's time, peak memory under 200 MiB. Never fails on
# speed.
#
# Floor of one range: its probes start 1 ms apart, and the last one costs two attempts of two
# connect time-outs when it meets a dead address (the miner API, then the command service),
# or the slowest board's exchange (devs and summary) when every address answers.
set -euo pipefail
BIN=${1:?usage: scan.sh BIN_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/e2e/lib/netns_farm.sh
source "$HERE/../tests/e2e/lib/netns_farm.sh"
# shellcheck source=../tests/e2e/lib/big_farm.sh
source "$HERE/../tests/e2e/lib/big_farm.sh"

TIMEOUT_MS=100
PY=/usr/bin/python3
[ -x "$BIN/minersim" ] && [ -x "$BIN/rigvane-cli" ] || e2e_fail "minersim or rigvane-cli missing in $BIN"
[ -x "$PY" ] || e2e_fail "$PY is missing"
if [ "$(id -u)" != 0 ]; then
  echo "bench scan: needs root for its network namespaces; not run"
  exit 0
fi

# Runs a command and writes "wall user sys maxrss_kb" of it to the file $1.
measure() {
  local out=$1
  shift
  "$PY" - "$out" "$@" <<'PYEOF'
import resource, subprocess, sys, time
out, cmd = sys.argv[1], sys.argv[2:]
start = time.monotonic()
rc = subprocess.call(cmd)
wall = time.monotonic() - start
ru = resource.getrusage(resource.RUSAGE_CHILDREN)
open(out, "w").write("%.3f %.3f %.3f %d\n" % (wall, ru.ru_utime, ru.ru_stime, ru.ru_maxrss))
sys.exit(rc)
PYEOF
}

# What explains a run's time: the machine's load, minersim's CPU time (it shares the machine
# with the scanner), the farm's listen queue overflows and drops, the station's SYN
# retransmits. snapshot FILE writes them; explain FILE prints what changed since.
snapshot() {
  local ticks stats
  ticks=$(awk '{print $14 + $15}' "/proc/$MINERSIM_PID/stat" 2>/dev/null || echo 0)
  stats=$( { NSTAT_HISTORY="$WORK/nstat.farm" ip netns exec "$NS_FARM" nstat -asz TcpExtListenOverflows TcpExtListenDrops
             NSTAT_HISTORY="$WORK/nstat.station" ip netns exec "$NS_STATION" nstat -asz TcpExtTCPSynRetrans; } |
           awk '!/^#/ {v[$1] = $2} END {print v["TcpExtListenOverflows"] + 0, v["TcpExtListenDrops"] + 0, v["TcpExtTCPSynRetrans"] + 0}')
  echo "$ticks $stats" >"$1"
}
explain() {
  local before
  before=$(cat "$1")
  snapshot "$1.after"
  awk -v hz="$(getconf CLK_TCK)" -v load="$(cut -d' ' -f1 /proc/loadavg)" -v b="$before" '{
    split(b, o, " ")
    printf "    load %s; minersim CPU %.2f s; farm listen overflows %d, drops %d; station SYN retransmits %d\n",
           load, ($1 - o[1]) / hz, $2 - o[2], $3 - o[3], $4 - o[4] }' "$1.after"
}

WORK=$(mktemp -d)
farm_up
trap 'farm_down; rm -rf "$WORK"' EXIT

start_big_farm "$BIN" "$WORK"
RANGES=$BIG_FARM_RANGES
MAX_DELAY_MS=$BIG_FARM_MAX_DELAY_MS
ADDRESSES=$((RANGES * 254))

# ip netns exec becomes the program it runs, so the figures are those of rigvane-cli.
snapshot "$WORK/scan.counters"
measure "$WORK/time" ip netns exec "$NS_STATION" \
  "$BIN/rigvane-cli" --config "$WORK/config.ini" --timeout "$TIMEOUT_MS" --lang en scan "${SCAN_RANGES[@]}" --json >"$WORK/scan.json" 2>"$WORK/scan.err" \
  || { tail -5 "$WORK/scan.err" >&2; e2e_fail "rigvane-cli scan failed"; }
read -r WALL USER SYS MAXRSS_KB <"$WORK/time"
LISTED=$("$PY" -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["rows"]))' "$WORK/scan.json")

# Per range: 254 starts 1 ms apart, then the dead address's 2 x 2 connect time-outs (every
# range here has dead addresses, and they outlast the slowest board's two exchanges).
FLOOR=$(awk -v r="$RANGES" -v t="$TIMEOUT_MS" -v d="$MAX_DELAY_MS" 'BEGIN {
  dead = 4 * t; slow = 2 * d; last = dead > slow ? dead : slow;
  printf "%.2f", r * (254 * 1 + last) / 1000 }')

echo "bench scan: $RANGES ranges, $ADDRESSES addresses, ${#LIVE[@]} live boards, TIMEOUT $TIMEOUT_MS ms"
awk -v w="$WALL" -v u="$USER" -v s="$SYS" -v m="$MAXRSS_KB" -v f="$FLOOR" -v l="$LISTED" -v n="${#LIVE[@]}" 'BEGIN {
  printf "  rigvane-cli scan: wall %.2f s, CPU %.2f s (user %.2f, sys %.2f), peak memory %.1f MiB, listed %d of %d\n",
         w, u + s, u, s, m / 1024, l, n
  printf "  design floor:     %.2f s; wall / floor = %.2f (goal <= 1.5), memory goal < 300 MiB\n", f, w / f }'
explain "$WORK/scan.counters"
[ "$LISTED" = "${#LIVE[@]}" ] || echo "  WARNING: the scan listed $LISTED devices, the farm has ${#LIVE[@]}"

# The fast sweep over the same farm.
snapshot "$WORK/fast.counters"
measure "$WORK/fast.time" ip netns exec "$NS_STATION" \
  "$BIN/rigvane-cli" --config "$WORK/config.ini" --timeout "$TIMEOUT_MS" --lang en scan "${SCAN_RANGES[@]}" --fast --json >"$WORK/fast.json" 2>"$WORK/fast.err" \
  || { tail -5 "$WORK/fast.err" >&2; e2e_fail "rigvane-cli scan --fast failed"; }
read -r FWALL FUSER FSYS FMAXRSS_KB <"$WORK/fast.time"
FLISTED=$("$PY" -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["rows"]))' "$WORK/fast.json")
awk -v w="$FWALL" -v u="$FUSER" -v s="$FSYS" -v m="$FMAXRSS_KB" -v l="$FLISTED" -v n="${#LIVE[@]}" 'BEGIN {
  printf "  rigvane-cli scan --fast: wall %.2f s, CPU %.2f s (user %.2f, sys %.2f), peak memory %.1f MiB, listed %d of %d\n",
         w, u + s, u, s, m / 1024, l, n }'
explain "$WORK/fast.counters"
[ "$FLISTED" = "${#LIVE[@]}" ] || echo "  WARNING: the fast sweep listed $FLISTED devices, the farm has ${#LIVE[@]}"

if command -v nmap >/dev/null; then
  TARGETS="10.77.1-$RANGES.1-254"
  snapshot "$WORK/nmap.counters"
  measure "$WORK/nmap.time" ip netns exec "$NS_STATION" \
    nmap -n -sT -p 4029 -T4 --min-parallelism 254 "$TARGETS" -oG "$WORK/nmap.txt" >/dev/null
  OPEN=$(grep -c '4029/open' "$WORK/nmap.txt" || true)
  read -r NWALL NUSER NSYS NMAXRSS_KB <"$WORK/nmap.time"
  awk -v w="$NWALL" -v m="$NMAXRSS_KB" -v o="$OPEN" -v t="$TARGETS" 'BEGIN {
    printf "  nmap -sT -p 4029 -T4 --min-parallelism 254 %s (bare discovery): wall %.2f s, peak memory %.1f MiB, %d open\n",
           t, w, m / 1024, o }'
  explain "$WORK/nmap.counters"
  awk -v f="$FWALL" -v n="$NWALL" -v m="$FMAXRSS_KB" 'BEGIN {
    speed = f <= 1.5 * n; memory = m / 1024 < 200
    printf "  goal for --fast: wall <= 1.5 x nmap (%.2f s; --fast / nmap = %.2f): %s; peak memory < 200 MiB: %s\n",
           1.5 * n, f / n, speed ? "met" : "not met", memory ? "met" : "not met" }'
else
  echo "  nmap is not installed; no reference figure, the goal for --fast cannot be judged"
fi
