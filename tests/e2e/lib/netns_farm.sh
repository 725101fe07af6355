# A farm in network namespaces: a station namespace and a farm namespace joined by a veth pair.
# The station holds STATION_ADDR with a default route on its veth, so the programs find their
# local address as on a real PC. Boards get addresses on the farm side; addresses nobody holds
# get no ARP answer (proxy ARP stays off), so a connect to them times out as on a real farm.
#
# Source this file, then: farm_up; farm_add_addresses ADDR...; station_exec CMD...; farm_exec CMD...
# farm_down runs from the EXIT trap that farm_up installs.

set -euo pipefail

NS_TAG="rv$$"
NS_STATION="${NS_TAG}st"
NS_FARM="${NS_TAG}fm"
STATION_ADDR="${STATION_ADDR:-10.77.1.250}"
FARM_PREFIX_LEN="${FARM_PREFIX_LEN:-16}"
# 0 for a farm of a handful of addresses: the host's neighbour table is left as it is.
RAISE_NEIGHBOUR_TABLE="${RAISE_NEIGHBOUR_TABLE:-1}"
SAVED_GC=()

e2e_fail() {
  echo "e2e: FAILED: $*" >&2
  exit 1
}

raise_neighbour_table() {
  # Sweeps of thousands of addresses overflow the neighbour table, which is shared by every
  # namespace and settable only from the host's own namespace.
  local i
  for i in 1 2 3; do
    SAVED_GC[$i]=$(sysctl -n net.ipv4.neigh.default.gc_thresh$i)
  done
  sysctl -qw net.ipv4.neigh.default.gc_thresh1=8192 net.ipv4.neigh.default.gc_thresh2=16384 \
    net.ipv4.neigh.default.gc_thresh3=32768
}

restore_neighbour_table() {
  local i
  for i in 1 2 3; do
    [ -n "${SAVED_GC[$i]:-}" ] && sysctl -qw "net.ipv4.neigh.default.gc_thresh$i=${SAVED_GC[$i]}"
  done
  return 0
}

farm_down() {
  local pids
  for ns in "$NS_STATION" "$NS_FARM"; do
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    [ -n "$pids" ] && kill $pids 2>/dev/null || true
  done
  sleep 0.2
  for ns in "$NS_STATION" "$NS_FARM"; do
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    [ -n "$pids" ] && kill -9 $pids 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
  done
  restore_neighbour_table
}

farm_up() {
  [ "$(id -u)" = 0 ] || e2e_fail "the namespace farm needs root"
  command -v ip >/dev/null || e2e_fail "iproute2 (ip) is missing"
  trap farm_down EXIT
  if [ "$RAISE_NEIGHBOUR_TABLE" = 1 ]; then raise_neighbour_table; fi
  ip netns add "$NS_STATION" || e2e_fail "cannot create namespace $NS_STATION"
  ip netns add "$NS_FARM" || e2e_fail "cannot create namespace $NS_FARM"
  ip link add "${NS_TAG}a" netns "$NS_STATION" type veth peer name "${NS_TAG}b" netns "$NS_FARM" \
    || e2e_fail "cannot create the veth pair"
  ip -n "$NS_STATION" link set lo up
  ip -n "$NS_FARM" link set lo up
  ip -n "$NS_STATION" addr add "$STATION_ADDR/$FARM_PREFIX_LEN" dev "${NS_TAG}a"
  ip -n "$NS_STATION" link set "${NS_TAG}a" up
  ip -n "$NS_FARM" link set "${NS_TAG}b" up
  ip -n "$NS_STATION" route add default dev "${NS_TAG}a"
  ip netns exec "$NS_FARM" sysctl -qw net.ipv4.conf.all.proxy_arp=0 "net.ipv4.conf.${NS_TAG}b.proxy_arp=0"
  # Boards must answer ARP only for addresses they hold, on the farm's one interface.
  ip netns exec "$NS_FARM" sysctl -qw net.ipv4.conf.all.arp_ignore=1
}

# Adds board addresses on the farm side (batched through ip -batch: thousands of addresses).
farm_add_addresses() {
  local batch
  batch=$(mktemp)
  for a in "$@"; do
    echo "addr add $a/$FARM_PREFIX_LEN dev ${NS_TAG}b" >> "$batch"
  done
  ip -n "$NS_FARM" -batch "$batch" || { rm -f "$batch"; e2e_fail "cannot add farm addresses"; }
  rm -f "$batch"
}

# Every address of a.b.c.x-y, one per line.
range_addresses() {
  local net=${1%.*} hosts=${1##*.}
  local x=${hosts%-*} y=${hosts#*-}
  seq -f "$net.%g" "$x" "$y"
}

station_exec() { ip netns exec "$NS_STATION" "$@"; }
farm_exec() { ip netns exec "$NS_FARM" "$@"; }

# Waits until a file holds a line (a program's "ready"), at most $3 seconds.
wait_for_line() {
  local file=$1 pattern=$2 limit=${3:-30} waited=0
  until grep -q "$pattern" "$file" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -lt $((limit * 10)) ] || e2e_fail "timed out waiting for '$pattern' in $file"
  done
}
