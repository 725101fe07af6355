#!/usr/bin/env bash
# A scan of a farm in network namespaces with the real ports: boards on many addresses of three
# /24s, every other address unassigned so that a connect to it times out. rigvane-cli scan in
# the station namespace must list exactly the live boards; in the station's own /24 a board
# that says nothing on the API shows the MAC the kernel's neighbour table learned.
set -euo pipefail
BIN=${1:?usage: scan_farm.sh BIN_DIR}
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

station_exec "$BIN/rigvane-cli" --config "$WORK/config.ini" --lang en \
  scan "${SCAN_RANGES[@]}" --json >"$WORK/scan.json" 2>"$WORK/scan.err" \
  || { cat "$WORK/scan.err" >&2; e2e_fail "rigvane-cli scan failed"; }

FARM_MAC=$(ip -n "$NS_FARM" -o link show "${NS_TAG}b" | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p' | tr -d : | tr a-f A-F)
[ -n "$FARM_MAC" ] || e2e_fail "cannot read the farm side's MAC"

printf '%s\n' "${LIVE[@]}" | sort >"$WORK/expected"
"$PY" - "$WORK/scan.json" "$WORK/expected" "$FARM_MAC" <<'EOF' || e2e_fail "the scan's list does not match the farm"
import json, sys
doc = json.load(open(sys.argv[1]))
expected = open(sys.argv[2]).read().split()
farm_mac = sys.argv[3]
rows = doc["rows"]
ips = sorted(r["cells"][1] for r in rows)
ok = True
def fail(msg):
    global ok
    ok = False
    print("scan_farm:", msg, file=sys.stderr)
if ips != sorted(expected):
    fail("listed %d, expected %d; missing %s; extra %s" % (
        len(ips), len(expected), sorted(set(expected) - set(ips))[:10], sorted(set(ips) - set(expected))[:10]))
if doc["counts"]["total"] != len(expected):
    fail("counts %s" % doc["counts"])
by_ip = {r["cells"][1]: r["cells"] for r in rows}
silent = by_ip.get("10.77.1.41")
if not silent or silent[9] != "UNKOWN" or silent[5] != farm_mac:
    fail("silent board: %s (farm MAC %s)" % (silent, farm_mac))
unknown = by_ip.get("10.77.3.5")
if not unknown or unknown[9] != "UnKnown Type" or unknown[21] != "No chips":
    fail("board with its miner program down: %s" % unknown)
healthy = by_ip.get("10.77.1.10")
if not healthy or healthy[9] != "QV-J3-XB" or healthy[6] != "QV-J3_00001" or healthy[24] != "3200 ":
    fail("healthy board: %s" % healthy)
sys.exit(0 if ok else 1)
EOF
echo "scan_farm: ${#LIVE[@]} live boards listed exactly"
