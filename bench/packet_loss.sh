#!/usr/bin/env bash
# The fast sweep's time over the big namespace farm (2,000 boards on 16 /24s, TIMEOUT 100 ms)
# without loss and with 2 % and 5 % of packets dropped each way on the station's link, five
# sweeps each; prints the median times, the boards listed and the ratio to the loss-free
# sweep. Goal: with 2 % loss, at most 1.3 x the loss-free time. Never fails on speed.
set -euo pipefail
BIN=${1:?usage: packet_loss.sh BIN_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/e2e/lib/netns_farm.sh
source "$HERE/../tests/e2e/lib/netns_farm.sh"
# shellcheck source=../tests/e2e/lib/big_farm.sh
source "$HERE/../tests/e2e/lib/big_farm.sh"
# shellcheck source=../tests/e2e/lib/packet_loss.sh
source "$HERE/../tests/e2e/lib/packet_loss.sh"
PY=/usr/bin/python3
[ -x "$BIN/minersim" ] && [ -x "$BIN/rigvane-cli" ] || e2e_fail "minersim or rigvane-cli missing in $BIN"
if [ "$(id -u)" != 0 ]; then
  echo "bench packet_loss: needs root for its network namespaces; not run"
  exit 0
fi

WORK=$(mktemp -d)
farm_up
trap 'farm_down; rm -rf "$WORK"' EXIT
start_big_farm "$BIN" "$WORK"

# Median seconds and the fewest boards listed over five sweeps at loss $1.
median_of_five() {
  local loss=$1 n
  lose_packets "$loss"
  for n in 1 2 3 4 5; do fast_sweep_figures "$WORK/sweep-$loss-$n"; done >"$WORK/figures-$loss"
  sort -n "$WORK/figures-$loss" | awk '{ t[NR] = $1; if (NR == 1 || $2 < least) least = $2 } END { print t[3], least }'
}

read -r CLEAN CLEAN_LISTED < <(median_of_five 0)
read -r LOSS2 LOSS2_LISTED < <(median_of_five 0.02)
read -r LOSS5 LOSS5_LISTED < <(median_of_five 0.05)
echo "bench packet_loss: ${#LIVE[@]} boards, rigvane-cli scan --fast, median of five sweeps (fewest listed)"
awk -v c="$CLEAN" -v a="$LOSS2" -v b="$LOSS5" -v cl="$CLEAN_LISTED" -v al="$LOSS2_LISTED" -v bl="$LOSS5_LISTED" 'BEGIN {
  printf "  no loss:       %.2f s, %d listed\n", c, cl
  printf "  2 %% each way:  %.2f s, %d listed, %.2f x (goal <= 1.3 x): %s\n", a, al, a / c, a <= 1.3 * c ? "met" : "not met"
  printf "  5 %% each way:  %.2f s, %d listed, %.2f x\n", b, bl, b / c }'
