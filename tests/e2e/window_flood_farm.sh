#!/usr/bin/env bash
# A host of the farm's LAN floods Rigvane's report port for 10 s. The window, started with its
# default settings in the station namespace (listening on the real port 6667), must keep
# answering the operator: a second start of the program asks the running window to come to the
# front, and the window has to act on it within a second more than it takes with no flood,
# during the flood and after it, and its memory must stay bounded.
set -euo pipefail
BIN=${1:?usage: window_flood_farm.sh BIN_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
# One flooding host: the host's neighbour table stays as it is.
RAISE_NEIGHBOUR_TABLE=0
# shellcheck source=lib/netns_farm.sh
source "$HERE/lib/netns_farm.sh"
PY=/usr/bin/python3
[ -x "$PY" ] || e2e_fail "$PY is missing"
[ -x "$BIN/rigvane" ] || e2e_fail "rigvane missing in $BIN"

WORK=$(mktemp -d)
farm_up
trap 'farm_down; rm -rf "$WORK"' EXIT
FLOODER=10.77.1.10
farm_add_addresses "$FLOODER"

# The window's own folders: its single-instance socket and its config.ini.
mkdir -m 0700 "$WORK/run"
export XDG_RUNTIME_DIR="$WORK/run" QT_QPA_PLATFORM=offscreen
printf '[COMMON]\r\n' >"$WORK/config.ini"
ip netns exec "$NS_STATION" "$BIN/rigvane" --config "$WORK/config.ini" >"$WORK/window.out" 2>"$WORK/window.err" &
WINDOW=$!

RAISED='raised at the request of a second start'
raises() { grep -c "$RAISED" "$WORK/window.err" || true; }

# Seconds from a second start until the window has acted on it; fails after 60 s.
raise_seconds() {
  local before start now
  before=$(raises)
  start=$(date +%s.%N)
  station_exec "$BIN/rigvane" --config "$WORK/config.ini" >/dev/null 2>>"$WORK/second.err" &
  local second=$!
  until [ "$(raises)" -gt "$before" ]; do
    now=$(date +%s.%N)
    if awk -v s="$start" -v n="$now" 'BEGIN { exit !(n - s > 60) }'; then
      kill "$second" 2>/dev/null || true
      e2e_fail "the window did not answer a second start within 60 s"
    fi
    kill -0 "$WINDOW" 2>/dev/null || e2e_fail "the window ended: $(tail -5 "$WORK/window.err")"
    sleep 0.02
  done
  now=$(date +%s.%N)
  wait "$second" || true
  awk -v s="$start" -v n="$now" 'BEGIN { printf "%.3f\n", n - s }'
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$WINDOW/status"; }
# Datagrams the station's UDP sockets took in: a window that stopped reading takes no more than
# its socket buffer holds.
udp_taken() { station_exec awk '/^Udp: [0-9]/ { print $2; exit }' /proc/net/snmp; }

# The window is up once it answers the first second start.
raise_seconds >/dev/null
BASE=0
for _ in 1 2 3; do
  t=$(raise_seconds)
  BASE=$(awk -v a="$BASE" -v b="$t" 'BEGIN { print (b > a) ? b : a }')
done
LIMIT=$(awk -v b="$BASE" 'BEGIN { printf "%.3f", b + 1.0 }')
RSS_START=$(rss_kib)
TAKEN_START=$(udp_taken)

# Pool and read-name reports, each of which the window logs, as fast as the link takes them.
# On a farm the flooding host has a CPU of its own; here it yields ours to the station's side.
ip netns exec "$NS_FARM" nice -n 19 "$PY" - "$STATION_ADDR" 10 >"$WORK/flood.out" <<'PYEOF' &
import socket, sys, time
# Reports as boards send them: the magic 41 5A 5A F0, the report type, the target "0200AABBCC01"
# in its 32-byte field, then the set-pools (7) and read-name (21) codes with their results.
pool = bytes.fromhex("415a5af006000000303230304141424243433031" + "00" * 20 + "35000000020007000100000000")
name = bytes.fromhex("415a5af006000000303230304141424243433031" + "00" * 20 + "35000000020015000000000000")
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
to = (sys.argv[1], 6667)
end = time.monotonic() + float(sys.argv[2])
sent = 0
while time.monotonic() < end:
    for _ in range(256):
        try:
            s.sendto(pool if sent & 1 else name, to)
            sent += 1
        except OSError:
            pass
print(sent)
PYEOF
FLOOD=$!

WORST=0
PROBES=0
RSS_PEAK=$RSS_START
probe() {
  local t
  t=$(raise_seconds)
  PROBES=$((PROBES + 1))
  WORST=$(awk -v a="$WORST" -v b="$t" 'BEGIN { print (b > a) ? b : a }')
  local rss
  rss=$(rss_kib)
  [ "$rss" -gt "$RSS_PEAK" ] && RSS_PEAK=$rss
  echo "window_flood_farm: $1: answered in $t s (rss $((rss / 1024)) MiB)"
}
while kill -0 "$FLOOD" 2>/dev/null; do
  probe "during the flood"
  sleep 0.5
done
wait "$FLOOD" || e2e_fail "the flooder failed"
SENT=$(cat "$WORK/flood.out")
TAKEN=$(($(udp_taken) - TAKEN_START))
for _ in 1 2 3; do probe "after the flood"; done

kill -0 "$WINDOW" 2>/dev/null || e2e_fail "the window ended"
kill "$WINDOW"
wait "$WINDOW" || true

echo "window_flood_farm: $SENT reports sent, $TAKEN taken in; answers took at most $WORST s over $PROBES probes" \
  "(limit $LIMIT s, $BASE s with no flood); memory grew $(((RSS_PEAK - RSS_START) / 1024)) MiB"
[ "$SENT" -gt 50000 ] || e2e_fail "the flood sent only $SENT reports"
[ "$TAKEN" -gt 50000 ] || e2e_fail "the window took in only $TAKEN of $SENT reports"
[ "$PROBES" -ge 8 ] || e2e_fail "only $PROBES probes ran"
awk -v w="$WORST" -v l="$LIMIT" 'BEGIN { exit !(w <= l) }' || e2e_fail "the window took $WORST s to answer (limit $LIMIT s)"
[ $((RSS_PEAK - RSS_START)) -lt $((100 * 1024)) ] || e2e_fail "the window grew by $(((RSS_PEAK - RSS_START) / 1024)) MiB"
