# The farm that the scan tests read, on the namespace farm of netns_farm.sh: boards on three
# /24s of the station's /16, with dead addresses between them so that a connect to those times
# out. 10.77.1.x is the station's own /24 (it sits at 10.77.1.250).
#   10.77.1.10-40     QV-J3, named QV-J3x{n}
#   10.77.1.41        QV-J3, silent on the miner API, command service closed: only the
#                     neighbour table knows its MAC
#   10.77.2.2-100     every even address a QV-W3, replies 0 to 30 ms late
#   10.77.3.5         QV-P3 whose miner program is down ("No chips")
#   10.77.3.200-254   QV-J3Max
#
# Source after netns_farm.sh; after farm_up: start_scan_test_farm BIN_DIR WORK_DIR. It adds the
# addresses, starts minersim and returns once the boards answer; LIVE then holds every board's
# address and SCAN_RANGES the three ranges to scan.

SCAN_RANGES=(10.77.1.1-254 10.77.2.1-254 10.77.3.1-254)
LIVE=()

start_scan_test_farm() {
  local bin=$1 work=$2 line range n
  local boards=(
    "10.77.1.10-40 model=QV-J3 name=QV-J3x{n}"
    "10.77.1.41 model=QV-J3 fault=silent,svc-closed"
    "10.77.3.5 model=QV-P3 fault=api-closed errortxt=\"No chips\""
    "10.77.3.200-254 model=QV-J3Max"
  )
  LIVE=()
  for line in "${boards[@]}"; do
    range=${line%% *}
    if [[ $range == *-* ]]; then
      mapfile -t -O "${#LIVE[@]}" LIVE < <(range_addresses "$range")
    else
      LIVE+=("$range")
    fi
  done
  for n in $(seq 2 2 100); do
    boards+=("10.77.2.$n model=QV-W3 delay=$((n % 7 * 5))")
    LIVE+=("10.77.2.$n")
  done

  farm_add_addresses "${LIVE[@]}"
  local sim_args=(--no-udp)
  for line in "${boards[@]}"; do sim_args+=(--boards "$line"); done
  farm_exec "$bin/minersim" "${sim_args[@]}" >"$work/minersim.out" 2>"$work/minersim.err" &
  wait_for_line "$work/minersim.out" '^ready$' 60
}
