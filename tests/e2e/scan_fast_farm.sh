#!/usr/bin/env bash
# The fast sweep against a farm in network namespaces with the real ports: boards on three
# /24s (one of them the station's own), dead addresses that time out, a board whose miner
# program is silent, one whose miner program is down, and boards that answer late.
# rigvane-cli scan --fast must list exactly the rows, cells (but for the row number, the
# running time and the aging time stamp), colours and counts of rigvane-cli scan.
set -euo pipefail
BIN=${1:?usage: scan_fast_farm.sh BIN_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/netns_farm.sh
source "$HERE/lib/netns_farm.sh"
# shellcheck source=lib/scan_test_farm.sh
source "$HERE/lib/scan_test_farm.sh"
PY=/usr/bin/python3
[ -x "$PY" ] || e2e_fail "$PY is missing"
[ -x "$BIN/minersim" ] && [ -x "$BIN/rigvane-cli" ] || e2e_fail "minersim or rigvane-cli missing in $BIN"

WORK=$(mktemp -d)
farm_up
trap 'farm_down; rm -rf "$WORK"' EXIT

start_scan_test_farm "$BIN" "$WORK"

station_exec "$BIN/rigvane-cli" --config "$WORK/config.ini" --lang en scan "${SCAN_RANGES[@]}" --json \
  >"$WORK/specified.json" 2>"$WORK/specified.err" || { cat "$WORK/specified.err" >&2; e2e_fail "rigvane-cli scan failed"; }
station_exec "$BIN/rigvane-cli" --config "$WORK/config.ini" --lang en scan "${SCAN_RANGES[@]}" --fast --json \
  >"$WORK/fast.json" 2>"$WORK/fast.err" || { cat "$WORK/fast.err" >&2; e2e_fail "rigvane-cli scan --fast failed"; }

"$PY" - "$WORK/specified.json" "$WORK/fast.json" "${#LIVE[@]}" <<'EOF' || e2e_fail "scan --fast does not list what scan lists"
import json, sys
specified, fast = (json.load(open(p)) for p in sys.argv[1:3])
live = int(sys.argv[3])
def by_ip(doc):
    rows = {}
    for r in doc["rows"]:
        cells = list(r["cells"])
        for c in (0, 4, 20):  # row number, running time, aging time stamp
            cells[c] = "(filled)" if cells[c] else ""
        rows[cells[1]] = (cells, r.get("bg"))
    return rows
a, b = by_ip(specified), by_ip(fast)
ok = True
if len(a) != live:
    print("scan_fast_farm: the scan listed %d of %d live boards" % (len(a), live), file=sys.stderr)
    ok = False
if set(a) != set(b):
    print("scan_fast_farm: missing %s; extra %s" % (sorted(set(a) - set(b))[:10], sorted(set(b) - set(a))[:10]),
          file=sys.stderr)
    ok = False
for ip in sorted(set(a) & set(b)):
    if a[ip] != b[ip]:
        print("scan_fast_farm: %s differs:\n  scan   %s\n  --fast %s" % (ip, a[ip], b[ip]), file=sys.stderr)
        ok = False
if specified["counts"] != fast["counts"]:
    print("scan_fast_farm: counts %s against %s" % (fast["counts"], specified["counts"]), file=sys.stderr)
    ok = False
sys.exit(0 if ok else 1)
EOF
echo "scan_fast_farm: ${#LIVE[@]} live boards listed alike by scan and scan --fast"
