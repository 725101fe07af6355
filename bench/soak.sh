#!/usr/bin/env bash
# The exporter running for an hour: rigvane-cli serve over the 8,000-board namespace farm (64
# /24s), a sweep every 10 s, 360 sweeps, with 100 boards going down (their addresses taken off
# the farm's link) and the previous 100 coming back every 30 sweeps. Scrapes /metrics after
# every sweep and prints, for the first and the last ten sweeps and at every 60th, the
# exporter's resident memory, descriptors, threads, the sweep's duration and processor time.
# Goals: memory and descriptors flat (the last tenth within 5 % of the first tenth after the
# warm-up), no sweep slower than 1.5 x the first. Never fails on the goals.
#   SOAK_RANGES (64), SOAK_SWEEPS (360) and SOAK_INTERVAL (10 s) make it shorter for a try.
set -euo pipefail
BIN=${1:?usage: soak.sh BIN_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
BIG_FARM_RANGES=${SOAK_RANGES:-64}
SWEEPS=${SOAK_SWEEPS:-360}
INTERVAL=${SOAK_INTERVAL:-10}
# shellcheck source=../tests/e2e/lib/netns_farm.sh
source "$HERE/../tests/e2e/lib/netns_farm.sh"
# shellcheck source=../tests/e2e/lib/big_farm.sh
source "$HERE/../tests/e2e/lib/big_farm.sh"
PY=/usr/bin/python3
[ -x "$BIN/minersim" ] && [ -x "$BIN/rigvane-cli" ] || e2e_fail "minersim or rigvane-cli missing in $BIN"
if [ "$(id -u)" != 0 ]; then
  echo "bench soak: needs root for its network namespaces; not run"
  exit 0
fi

WORK=$(mktemp -d)
farm_up
trap 'farm_down; rm -rf "$WORK"' EXIT
start_big_farm "$BIN" "$WORK"

ip netns exec "$NS_STATION" "$BIN/rigvane-cli" --config "$WORK/config.ini" --timeout 100 \
  serve --listen 127.0.0.1:9410 --interval "$INTERVAL" "${SCAN_RANGES[@]}" >"$WORK/serve.out" 2>"$WORK/serve.err" &
SERVE=$!

# Waits for sweep $1 to be published; prints "rss_kib fds threads duration_s cpu_s listed".
figures_after_sweep() {
  station_exec "$PY" - "$1" "$SERVE" "$((INTERVAL * 10 + 60))" <<'PYEOF'
import os, re, sys, time, urllib.request
want, pid, limit = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
end = time.monotonic() + limit
while True:
    try:
        text = urllib.request.urlopen("http://127.0.0.1:9410/metrics", timeout=5).read().decode()
        sweeps = int(float(re.search(r"^rigvane_sweeps_total (\S+)", text, re.M).group(1)))
        if sweeps >= want:
            break
    except Exception:
        pass
    if time.monotonic() > end:
        sys.exit("sweep %d never came" % want)
    time.sleep(0.2)
def metric(name):
    m = re.search(r"^%s (\S+)" % name, text, re.M)
    return float(m.group(1)) if m else 0.0
status = open("/proc/%s/status" % pid).read()
rss = int(re.search(r"VmRSS:\s+(\d+)", status).group(1))
threads = int(re.search(r"Threads:\s+(\d+)", status).group(1))
fds = len(os.listdir("/proc/%s/fd" % pid))
print(rss, fds, threads, metric("rigvane_sweep_duration_seconds"), metric("rigvane_sweep_cpu_seconds"),
      int(metric("rigvane_sweep_devices")))
PYEOF
}

DOWN=()
: >"$WORK/figures"
for n in $(seq 1 "$SWEEPS"); do
  if [ $((n % 30)) = 0 ]; then
    # The boards taken down last time come back; another hundred go down.
    for ip in "${DOWN[@]}"; do echo "addr add $ip/$FARM_PREFIX_LEN dev ${NS_TAG}b"; done >"$WORK/up.batch"
    [ "${#DOWN[@]}" = 0 ] || ip -n "$NS_FARM" -batch "$WORK/up.batch"
    mapfile -t DOWN < <(printf '%s\n' "${LIVE[@]}" | shuf -n 100 --random-source=<(yes "$n"))
    for ip in "${DOWN[@]}"; do echo "addr del $ip/$FARM_PREFIX_LEN dev ${NS_TAG}b"; done >"$WORK/down.batch"
    ip -n "$NS_FARM" -batch "$WORK/down.batch"
  fi
  read -r RSS FDS THREADS DURATION CPU LISTED < <(figures_after_sweep "$n")
  echo "$n $RSS $FDS $THREADS $DURATION $CPU $LISTED" >>"$WORK/figures"
  if [ "$n" -le 10 ] || [ "$n" -gt $((SWEEPS - 10)) ] || [ $((n % 60)) = 0 ]; then
    awk -v n="$n" -v r="$RSS" -v f="$FDS" -v t="$THREADS" -v d="$DURATION" -v c="$CPU" -v l="$LISTED" 'BEGIN {
      printf "  sweep %4d: rss %6.1f MiB, %4d descriptors, %3d threads, sweep %5.2f s (CPU %5.2f s), %d listed\n",
             n, r / 1024, f, t, d, c, l }'
  fi
done
kill -INT "$SERVE"
wait "$SERVE" || true

echo "bench soak: $SWEEPS sweeps of ${#LIVE[@]} boards every $INTERVAL s"
awk -v sweeps="$SWEEPS" '
  { n[NR] = $1; rss[NR] = $2; fds[NR] = $3; dur[NR] = $5 }
  END {
    tenth = int(sweeps / 10); if (tenth < 1) tenth = 1
    # The first tenth after a warm-up of one tenth against the last tenth.
    for (i = tenth + 1; i <= 2 * tenth; i++) { r0 += rss[i]; f0 += fds[i] }
    for (i = NR - tenth + 1; i <= NR; i++) { r1 += rss[i]; f1 += fds[i] }
    r0 /= tenth; r1 /= tenth; f0 /= tenth; f1 /= tenth
    worst = 0; for (i = 2; i <= NR; i++) if (dur[i] > worst) worst = dur[i]
    printf "  memory: %.1f MiB then %.1f MiB (%+.1f %%; goal within 5 %%): %s\n", r0 / 1024, r1 / 1024,
           100 * (r1 - r0) / r0, (r1 <= 1.05 * r0 && r1 >= 0.95 * r0) ? "met" : "not met"
    printf "  descriptors: %.0f then %.0f (goal within 5 %%): %s\n", f0, f1, (f1 <= 1.05 * f0) ? "met" : "not met"
    printf "  slowest sweep %.2f s against the first %.2f s (goal <= 1.5 x): %s\n", worst, dur[1],
           worst <= 1.5 * dur[1] ? "met" : "not met"
  }' "$WORK/figures"
