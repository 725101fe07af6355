#!/usr/bin/env bash
# The fast sweep over the big namespace farm (2,000 boards on 16 /24s, TIMEOUT 100 ms) while the
# station's link drops packets at random: at 2 % each way no board may be missing or offline in
# any of 10 sweeps; at 5 % the figures are reported.
set -euo pipefail
BIN=${1:?usage: packet_loss_farm.sh BIN_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/netns_farm.sh
source "$HERE/lib/netns_farm.sh"
# shellcheck source=lib/big_farm.sh
source "$HERE/lib/big_farm.sh"
# shellcheck source=lib/packet_loss.sh
source "$HERE/lib/packet_loss.sh"
PY=/usr/bin/python3
[ -x "$PY" ] || e2e_fail "$PY is missing"
[ -x "$BIN/minersim" ] && [ -x "$BIN/rigvane-cli" ] || e2e_fail "minersim or rigvane-cli missing in $BIN"

WORK=$(mktemp -d)
farm_up
trap 'farm_down; rm -rf "$WORK"' EXIT
start_big_farm "$BIN" "$WORK"
BOARDS=${#LIVE[@]}

lose_packets 0.02
FAILED=0
for n in $(seq 1 10); do
  read -r SECONDS_TAKEN LISTED OFFLINE < <(fast_sweep_figures "$WORK/sweep$n")
  echo "packet_loss_farm: 2 % each way, sweep $n: $LISTED of $BOARDS listed, $OFFLINE offline, $SECONDS_TAKEN s"
  if [ "$LISTED" != "$BOARDS" ] || [ "$OFFLINE" != 0 ]; then FAILED=$((FAILED + 1)); fi
done
echo "packet_loss_farm: $(dropped_packets) packets dropped at 2 %"

lose_packets 0.05
for n in 1 2 3; do
  read -r SECONDS_TAKEN LISTED OFFLINE < <(fast_sweep_figures "$WORK/lossy$n")
  echo "packet_loss_farm: 5 % each way, sweep $n: $LISTED of $BOARDS listed, $OFFLINE offline, $SECONDS_TAKEN s"
done

[ "$FAILED" = 0 ] || e2e_fail "$FAILED of 10 sweeps at 2 % loss missed boards or listed them offline"
