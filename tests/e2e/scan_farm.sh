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
PY=/usr/bin/python3
[ -x "$PY" ] || e2e_fail "$PY is missing"
[ -x "$BIN/minersim" ] && [ -x "$BIN/rigvane-cli" ] || e2e_fail "minersim or rigvane-cli missing in $BIN"

WORK=$(mktemp -d)
farm_up
trap 'farm_down; rm -rf "$WORK"' EXIT

# Live boards. 10.77.1.x is the station's own /24 (it sits at 10.77.1.250).
BOARDS=(
  "10.77.1.10-40 model=QV-J3 name=QV-J3x{n}"
  "10.77.1.41 model=QV-J3 fault=silent,svc-closed"
  "10.77.3.5 model=QV-P3 fault=api-closed errortxt=\"No chips\""
  "10.77.3.200-254 model=QV-J3Max"
)
LIVE=()
for line in "${BOARDS[@]}"; do
  range=${line%% *}
  if [[ $range == *-* ]]; then
    mapfile -t -O "${#LIVE[@]}" LIVE < <(range_addresses "$range")
  else
    LIVE+=("$range")
  fi
done
# Every even address of 10.77.2.x up to 100, one board each, with replies a little late.
for n in $(seq 2 2 100); do
  BOARDS+=("10.77.2.$n model=QV-W3 delay=$((n % 7 * 5))")
  LIVE+=("10.77.2.$n")
done

farm_add_addresses "${LIVE[@]}"
SIM_ARGS=(--no-udp)
for line in "${BOARDS[@]}"; do SIM_ARGS+=(--boards "$line"); done
farm_exec "$BIN/minersim" "${SIM_ARGS[@]}" >"$WORK/minersim.out" 2>"$WORK/minersim.err" &
wait_for_line "$WORK/minersim.out" '^ready$' 60

station_exec "$BIN/rigvane-cli" --config "$WORK/config.ini" --lang en \
  scan 10.77.1.1-254 10.77.2.1-254 10.77.3.1-254 --json >"$WORK/scan.json" 2>"$WORK/scan.err" \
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
