# The big namespace farm of the sweep benchmarks and the packet-loss test: 16 /24 ranges of
# 10.77.x (or BIG_FARM_RANGES, at most 254), live boards (QV-J3) on the odd host numbers 1..249
# of each range with replies 2 to 50 ms late, every other address dead.
#
# Source after netns_farm.sh; after farm_up: start_big_farm BIN_DIR WORK_DIR. It adds the
# addresses, starts minersim (MINERSIM_PID) and returns once the boards answer; LIVE then holds
# every board's address and SCAN_RANGES the ranges to scan.

BIG_FARM_RANGES=${BIG_FARM_RANGES:-16}
BIG_FARM_LIVE_PER_RANGE=125
BIG_FARM_MAX_DELAY_MS=50
LIVE=()
SCAN_RANGES=()
MINERSIM_PID=

start_big_farm() {
  local bin=$1 work=$2 r k ip
  local farm_file="$work/farm.txt"
  : >"$farm_file"
  LIVE=()
  SCAN_RANGES=()
  for r in $(seq 1 "$BIG_FARM_RANGES"); do
    SCAN_RANGES+=("10.77.$r.1-254")
    for k in $(seq 0 $((BIG_FARM_LIVE_PER_RANGE - 1))); do
      ip="10.77.$r.$((2 * k + 1))"
      LIVE+=("$ip")
      # Spread the reply latency over 2..50 ms.
      echo "$ip model=QV-J3 delay=$((2 + (r * 131 + k * 17) % (BIG_FARM_MAX_DELAY_MS - 1)))" >>"$farm_file"
    done
  done
  farm_add_addresses "${LIVE[@]}"
  # Started without a shell function between, so that the background job is minersim itself
  # (ip netns exec becomes the program it runs).
  ip netns exec "$NS_FARM" "$bin/minersim" --no-udp --farm "$farm_file" >"$work/minersim.out" 2>"$work/minersim.err" &
  MINERSIM_PID=$!
  wait_for_line "$work/minersim.out" '^ready$' 120
}
