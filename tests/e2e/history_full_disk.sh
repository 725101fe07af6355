#!/usr/bin/env bash
# The farm history on a disk that is really full: history.db on a tmpfs of 256 KiB, in a mount
# and network namespace of the test's own (the tmpfs and minersim's loopback ports go with it).
# rigvane-cli scan lists the whole farm whether or not its store can be written, says
# "History not recorded" once for each scan that could not record, and records again once
# space is freed. rigvane-cli serve, which keeps its store open from sweep to sweep, says it
# once while the disk stays full over several sweeps and records again once there is room.
set -euo pipefail
BIN=${1:?usage: history_full_disk.sh BIN_DIR}

e2e_fail() {
  echo "e2e: FAILED: $*" >&2
  exit 1
}

if [ "${HISTORY_FULL_DISK_INSIDE:-}" != 1 ]; then
  [ "$(id -u)" = 0 ] || e2e_fail "a tmpfs in a namespace of its own needs root"
  command -v unshare >/dev/null || e2e_fail "unshare (util-linux) is missing"
  HISTORY_FULL_DISK_INSIDE=1 exec unshare --mount --net --propagation private bash "$0" "$@"
fi

PY=/usr/bin/python3
for tool in ip mount df curl "$PY"; do command -v "$tool" >/dev/null || e2e_fail "$tool is missing"; done
for program in minersim rigvane-cli; do [ -x "$BIN/$program" ] || e2e_fail "$program is missing in $BIN"; done
ip link set lo up || e2e_fail "cannot bring up the namespace's loopback"

WORK=$(mktemp -d)
DISK=$WORK/disk
DB=$DISK/history.db
SIM_PID=
SERVE_PID=
cleanup() {
  for pid in $SERVE_PID $SIM_PID; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  umount "$DISK" 2>/dev/null || umount -l "$DISK" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir "$DISK"
mount -t tmpfs -o size=256k,mode=0700 tmpfs "$DISK" || e2e_fail "cannot mount a tmpfs"
printf '[COMMON]\r\nHISTORYDB=%s\r\n' "$DB" >"$WORK/config.ini"

BOARDS=40
RANGE=127.0.9.1-$BOARDS
"$BIN/minersim" --no-udp --boards "$RANGE model=QV-J3" >"$WORK/minersim.out" 2>"$WORK/minersim.err" &
SIM_PID=$!
for _ in $(seq 150); do
  grep -qs '^ready$' "$WORK/minersim.out" && break
  kill -0 "$SIM_PID" 2>/dev/null || { cat "$WORK/minersim.err" >&2; e2e_fail "minersim ended"; }
  sleep 0.2
done
grep -q '^ready$' "$WORK/minersim.out" || e2e_fail "minersim not ready within 30 s"

cli() { "$BIN/rigvane-cli" --config "$WORK/config.ini" --lang en "$@"; }

fill_disk() {
  dd if=/dev/zero of="$DISK/filler" bs=4096 status=none 2>/dev/null || true
  [ "$(df --output=avail "$DISK" | tail -n 1 | tr -d ' ')" = 0 ] || e2e_fail "the tmpfs is not full"
}

free_disk() { rm -f "$DISK/filler"; }

# The scans the store holds.
recorded_scans() {
  cli history --scans --csv >"$WORK/history.csv" 2>"$WORK/history.err" \
    || { cat "$WORK/history.err" >&2; e2e_fail "rigvane-cli history failed"; }
  tail -n +2 "$WORK/history.csv" | wc -l
}

# FILE must hold exactly COUNT lines that say the history was not recorded, each naming the
# store and the full disk (SQLite's own words, or the system's where SQLite has only "disk I/O
# error": which one depends on the file the disk refused first).
expect_not_recorded() {
  local file=$1 count=$2 what=$3 lines
  lines=$(grep -c '^History not recorded: ' "$file" || true)
  [ "$lines" = "$count" ] || { cat "$file" >&2; e2e_fail "$what: $lines lines say the history was not recorded, not $count"; }
  if [ "$count" != 0 ]; then
    grep -Eq "^History not recorded: $DB: (database or disk is full|.*\(No space left on device\))\$" "$file" \
      || { cat "$file" >&2; e2e_fail "$what: the line does not name the store and the full disk"; }
  fi
}

# One scan, whose list must hold every board.
scan_whole() {
  local n=$1
  cli scan "$RANGE" --json >"$WORK/scan$n.json" 2>"$WORK/scan$n.err" \
    || { cat "$WORK/scan$n.err" >&2; e2e_fail "scan $n failed"; }
  "$PY" - "$WORK/scan$n.json" "$BOARDS" <<'EOF' || e2e_fail "scan $n's list is not whole"
import json, sys
doc = json.load(open(sys.argv[1]))
want = sorted("127.0.9.%d" % i for i in range(1, int(sys.argv[2]) + 1))
ips = sorted(r["cells"][1] for r in doc["rows"])
if ips != want or doc["counts"]["total"] != len(want):
    print("listed %d of %d, counts %s" % (len(ips), len(want), doc["counts"]), file=sys.stderr)
    sys.exit(1)
EOF
}

# rigvane-cli scan, a program per scan.
scan_whole 1
expect_not_recorded "$WORK/scan1.err" 0 "scan 1 (room)"
[ "$(recorded_scans)" = 1 ] || e2e_fail "scan 1 was not recorded"
fill_disk
scan_whole 2
expect_not_recorded "$WORK/scan2.err" 1 "scan 2 (full disk)"
scan_whole 3
expect_not_recorded "$WORK/scan3.err" 1 "scan 3 (full disk)"
free_disk
scan_whole 4
expect_not_recorded "$WORK/scan4.err" 0 "scan 4 (room again)"
[ "$(recorded_scans)" = 2 ] || e2e_fail "scan 4 was not recorded after space was freed"
cmp -s <(cut -d, -f3-5 "$WORK/history.csv") <(printf 'found,normal,low\n%s,%s,0\n%s,%s,0\n' $BOARDS $BOARDS $BOARDS $BOARDS) \
  || { cat "$WORK/history.csv" >&2; e2e_fail "the recorded scans' counts"; }

# rigvane-cli serve: one program, its store open over many sweeps.
PORT=9464
"$BIN/rigvane-cli" --config "$WORK/config.ini" --lang en serve --listen "127.0.0.1:$PORT" --interval 1 "$RANGE" \
  >/dev/null 2>"$WORK/serve.err" &
SERVE_PID=$!

sweeps() {
  curl -s --max-time 5 "http://127.0.0.1:$PORT/metrics" | sed -n 's/^rigvane_sweeps_total \([0-9]*\)$/\1/p' || true
}

# Waits up to SECONDS for CONDITION (a command) to hold.
await() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    kill -0 "$SERVE_PID" 2>/dev/null || { cat "$WORK/serve.err" >&2; e2e_fail "serve ended"; }
    sleep 0.3
  done
}
scans_past() { [ "$(recorded_scans)" -gt "$1" ]; }
sweeps_past() { local n; n=$(sweeps); [ -n "$n" ] && [ "$n" -gt "$1" ]; }
told() { grep -q '^History not recorded: ' "$WORK/serve.err"; }

await 60 scans_past 2 || e2e_fail "serve recorded no sweep"
fill_disk
await 60 told || { cat "$WORK/serve.err" >&2; e2e_fail "serve said nothing of the full disk"; }
before=$(recorded_scans)
at=$(sweeps)
[ -n "$at" ] || e2e_fail "no sweep count from /metrics"
await 60 sweeps_past $((at + 3)) || e2e_fail "serve stopped sweeping on the full disk"
expect_not_recorded "$WORK/serve.err" 1 "serve over several sweeps on the full disk"
[ "$(recorded_scans)" = "$before" ] || e2e_fail "a sweep on the full disk was recorded all the same"
free_disk
await 60 scans_past "$before" || { cat "$WORK/serve.err" >&2; e2e_fail "serve did not record again after space was freed"; }
expect_not_recorded "$WORK/serve.err" 1 "serve after space was freed"
kill -TERM "$SERVE_PID"
code=0
wait "$SERVE_PID" || code=$?
[ "$code" = 0 ] || { cat "$WORK/serve.err" >&2; e2e_fail "serve ended with $code on SIGTERM, not 0"; }
SERVE_PID=
echo "history_full_disk: scans and sweeps went on through a full disk, one line each, recorded again after"
