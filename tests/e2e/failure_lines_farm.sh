#!/usr/bin/env bash
# The failure lines of a send that fails on a connected socket, and of a second connection that
# times out after a first one succeeded, produced by real network faults in a namespace farm and
# asserted exactly in both languages.
#
# A send on a just-connected socket fails only when the connection is reset between the
# program's connect check and its send(): a reset that arrives with the handshake is seen by
# the connect check itself, one that arrives later comes after the request went out. So the
# program runs under gdb, held at the entry of its Nth send(); the board's end of the
# connection is then destroyed in the farm namespace (ss -K: the board's kernel resets it, as
# a board that drops its connections does), and the program goes on into send() on a socket
# that is really reset. A connect time-out of the Nth connection is the Nth SYN dropped by
# iptables in the station namespace, with a connect time-out shorter than SYN's first resend.
# The status collection's cases run for the plain scan and for the fast sweep.
set -euo pipefail
BIN=${1:?usage: failure_lines_farm.sh BIN_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
RAISE_NEIGHBOUR_TABLE=0  # two boards
# shellcheck source=lib/netns_farm.sh
source "$HERE/lib/netns_farm.sh"
for tool in gdb iptables ss; do command -v "$tool" >/dev/null || e2e_fail "$tool is missing"; done
[ -x "$BIN/minersim" ] && [ -x "$BIN/rigvane-cli" ] || e2e_fail "minersim or rigvane-cli missing in $BIN"

WORK=$(mktemp -d)
farm_up
trap 'farm_down; rm -rf "$WORK"' EXIT

HEALTHY=10.77.1.10
API_CLOSED=10.77.1.11
API_PORT=4029
SVC_PORT=4350
farm_add_addresses "$HEALTHY" "$API_CLOSED"
farm_exec "$BIN/minersim" --no-udp --boards "$HEALTHY model=QV-J3 name=QV-J3x{n}" \
  --boards "$API_CLOSED model=QV-J3 fault=api-closed" >"$WORK/minersim.out" 2>"$WORK/minersim.err" &
wait_for_line "$WORK/minersim.out" '^ready$' 30
mkdir -p "$WORK/logs"

# Runs rigvane-cli in the station, held at its Nth send(); there the board's end of the
# connection to PORT is reset, the hold is lifted and later sends go their way.
# Output (both streams) in $WORK/out; the sockets reset are listed in $WORK/reset.
run_reset_at_send() {
  local nth=$1 port=$2
  shift 2
  : >"$WORK/reset"
  {
    echo "set pagination off"
    echo "set confirm off"
    echo "break send"
    if [ "$nth" -gt 1 ]; then echo "ignore 1 $((nth - 1))"; fi
    echo "commands 1"
    echo "shell ip netns exec $NS_FARM ss -K -tn state established '( sport = :$port )' dst $STATION_ADDR >$WORK/reset"
    echo "delete 1"
    echo "continue"
    echo "end"
    echo "run"
  } >"$WORK/gdb.cmds"
  station_exec timeout 120 gdb -nx -batch --readnever -x "$WORK/gdb.cmds" --args "$BIN/rigvane-cli" "$@" \
    >"$WORK/out" 2>&1 || true
  # ss prints a title line, then one line per socket it destroyed (its peer: the station).
  [ "$(grep -c " $STATION_ADDR:" "$WORK/reset" || true)" = 1 ] \
    || { cat "$WORK/reset" "$WORK/out" >&2; e2e_fail "send $nth was not held, or not exactly one connection was reset"; }
}

# Runs rigvane-cli in the station with its Nth SYN to PORT dropped.
run_drop_syn() {
  local nth=$1 port=$2
  shift 2
  local rule=(OUTPUT -p tcp --dport "$port" --syn -m statistic --mode nth --every 1000000 --packet $((nth - 1)) -j DROP)
  station_exec iptables -A "${rule[@]}"
  station_exec timeout 120 "$BIN/rigvane-cli" "$@" >"$WORK/out" 2>&1 || true
  local dropped
  dropped=$(station_exec iptables -L OUTPUT -v -n -x | awk '$3 == "DROP" { print $1 }')
  station_exec iptables -D "${rule[@]}"
  [ "$dropped" = 1 ] || { cat "$WORK/out" >&2; e2e_fail "expected exactly one SYN dropped, not ${dropped:-none}"; }
}

# FAULT:N:PORT | BOARD | COMMAND (after the common options) | English line | Chinese line.
# send:N:PORT resets the connection to PORT at the Nth send; syn:N:PORT drops the Nth SYN to PORT.
# %s is the board's address. The command line prints lines without their CR.
CASES=(
  "send:1:$API_PORT|$HEALTHY|first-pool %s|Cmd sending failure|Cmd sending failure"
  "send:1:$API_PORT|$HEALTHY|safe-temp 10 85 %s|Cmd sending failure|Cmd sending failure"
  "send:1:$API_PORT|$HEALTHY|voltage 86 %s|Failed to send cmd|发送命令失败"
  "send:1:$SVC_PORT|$HEALTHY|blink %s --passes 1|Failed to send request to %s，please check it!|向设备%s发送请求失败，请检查"
  "send:1:$SVC_PORT|$HEALTHY|get-log %s --dir $WORK/logs|Failed to send request to %s,please check it|Failed to send request to %s,please check it"
  "send:1:$SVC_PORT|$HEALTHY|exec uptime %s|%s: function Stream_Send() failure|%s: function Stream_Send() failure"
  "send:1:$API_PORT|$HEALTHY|miner-cmd pgaGlobalPllset --arg 30 %s|向设备%s发送请求失败，请检查|向设备%s发送请求失败，请检查"
  "send:1:$SVC_PORT|$HEALTHY|reset %s|向设备%s发送请求失败，请检查|向设备%s发送请求失败，请检查"
  "send:1:$SVC_PORT|$HEALTHY|static-ip %s --address 10.77.1.99|%s set static ip failure|%s 设置静态IP失败"
  "send:1:$API_PORT|$HEALTHY|scan %s-${HEALTHY##*.} --debug|向设备%s发送devs命令出错 WSAGetLastError 104|向设备%s发送devs命令出错 WSAGetLastError 104"
  "send:2:$API_PORT|$HEALTHY|scan %s-${HEALTHY##*.} --debug|向设备%s发送summary命令出错|向设备%s发送summary命令出错"
  "send:1:$SVC_PORT|$API_CLOSED|scan %s-${API_CLOSED##*.} --debug|send req_pkt for dev name failed|send req_pkt for dev name failed"
  "syn:2:$API_PORT|$HEALTHY|scan %s-${HEALTHY##*.} --debug|获取%s统计连接超时|获取%s统计连接超时"
  "send:1:$API_PORT|$HEALTHY|scan %s-${HEALTHY##*.} --fast --debug|向设备%s发送devs命令出错 WSAGetLastError 104|向设备%s发送devs命令出错 WSAGetLastError 104"
  "send:2:$API_PORT|$HEALTHY|scan %s-${HEALTHY##*.} --fast --debug|向设备%s发送summary命令出错|向设备%s发送summary命令出错"
  "send:1:$SVC_PORT|$API_CLOSED|scan %s-${API_CLOSED##*.} --fast --debug|send req_pkt for dev name failed|send req_pkt for dev name failed"
  "syn:2:$API_PORT|$HEALTHY|scan %s-${HEALTHY##*.} --fast --debug|获取%s统计连接超时|获取%s统计连接超时"
)

failures=0
for row in "${CASES[@]}"; do
  IFS='|' read -r fault board command english chinese <<<"$row"
  read -r -a args <<<"${command//%s/$board}"
  for lang in en cn; do
    if [ "$lang" = en ]; then expected=$english; else expected=$chinese; fi
    expected=${expected//%s/$board}
    common=(--config "$WORK/config.ini" --lang "$lang" --timeout 500)
    IFS=: read -r kind nth port <<<"$fault"
    case $kind in
      send) run_reset_at_send "$nth" "$port" "${common[@]}" "${args[@]}" ;;
      syn) run_drop_syn "$nth" "$port" "${common[@]}" "${args[@]}" ;;
    esac
    if grep -Fxq -- "$expected" "$WORK/out"; then
      echo "failure_lines_farm: $fault ${args[0]} ($lang): ok"
    else
      echo "failure_lines_farm: $fault ${args[*]} ($lang): missing line '$expected' in:" >&2
      grep -v '^\[\|^Breakpoint\|^Thread\|^Using host' "$WORK/out" >&2 || true
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" = 0 ] || e2e_fail "$failures failure lines were not produced"
echo "failure_lines_farm: every failure line produced and asserted"
