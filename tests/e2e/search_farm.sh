#!/usr/bin/env bash
# Discovery in a namespace farm with the real datagram port 6667 and the real broadcast address
# 255.255.255.255: scoutrel-cli search in the station namespace must list every board of the
# farm, on every /24 the farm spans, and nothing else.
set -euo pipefail
BIN=${1:?usage: search_farm.sh BIN_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/netns_farm.sh
source "$HERE/lib/netns_farm.sh"
PY=/usr/bin/python3
[ -x "$PY" ] || e2e_fail "$PY is missing"
[ -x "$BIN/minersim" ] && [ -x "$BIN/scoutrel-cli" ] || e2e_fail "minersim or scoutrel-cli missing in $BIN"

WORK=$(mktemp -d)
farm_up
trap 'farm_down; rm -rf "$WORK"' EXIT

BOARDS=(
  "10.77.1.10-60 model=QV-J3"
  "10.77.2.1-120 model=QV-W3"
  "10.77.3.200-254 model=QV-P3"
)
LIVE=()
for line in "${BOARDS[@]}"; do
  mapfile -t -O "${#LIVE[@]}" LIVE < <(range_addresses "${line%% *}")
done
farm_add_addresses "${LIVE[@]}"

SIM_ARGS=()
for line in "${BOARDS[@]}"; do SIM_ARGS+=(--boards "$line"); done
farm_exec "$BIN/minersim" "${SIM_ARGS[@]}" >"$WORK/minersim.out" 2>"$WORK/minersim.err" &
wait_for_line "$WORK/minersim.out" '^ready$' 60

# No port or broadcast option: the programs' own defaults must be the farm's.
station_exec "$BIN/scoutrel-cli" --timeout 3000 search --json >"$WORK/search.json" 2>"$WORK/search.err" \
  || { cat "$WORK/search.err" >&2; e2e_fail "scoutrel-cli search found nothing"; }

printf '%s\n' "${LIVE[@]}" >"$WORK/expected"
"$PY" - "$WORK/search.json" "$WORK/expected" <<'PYEOF' || e2e_fail "the search's list does not match the farm"
import json, sys
rows = json.load(open(sys.argv[1]))
expected = sorted(open(sys.argv[2]).read().split())
ips = sorted(r["IP Addr"] for r in rows)
if ips != expected:
    print("search_farm: listed %d, expected %d; missing %s; extra %s" % (
        len(ips), len(expected), sorted(set(expected) - set(ips))[:10], sorted(set(ips) - set(expected))[:10]),
        file=sys.stderr)
    sys.exit(1)
macs = [r["MAC Addr"] for r in rows]
if len(set(macs)) != len(macs):
    print("search_farm: boards share a MAC", file=sys.stderr)
    sys.exit(1)
PYEOF
echo "search_farm: ${#LIVE[@]} boards found by broadcast on port 6667"
