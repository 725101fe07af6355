# Packet loss on the namespace farm's link, made by iptables' statistic match on the station's
# veth (this kernel has no netem): each packet in and each packet out is dropped with the given
# probability. Source after netns_farm.sh.
#   lose_packets 0.02    drop 2 % each way
#   lose_packets 0       no loss
lose_packets() {
  local p=$1 dev="${NS_TAG}a"
  command -v iptables >/dev/null || e2e_fail "iptables is missing"
  station_exec iptables -F INPUT
  station_exec iptables -F OUTPUT
  [ "$p" = 0 ] && return 0
  station_exec iptables -A INPUT -i "$dev" -m statistic --mode random --probability "$p" -j DROP \
    || e2e_fail "iptables' statistic match is not available"
  station_exec iptables -A OUTPUT -o "$dev" -m statistic --mode random --probability "$p" -j DROP
}

# Packets the loss rules dropped so far, both ways together.
dropped_packets() {
  station_exec iptables -L -v -n -x | awk '$3 == "DROP" { n += $1 } END { print n + 0 }'
}

# One rigvane-cli scan --fast of SCAN_RANGES into $1.json; prints "seconds listed offline".
fast_sweep_figures() {
  local out=$1 start end
  start=$(date +%s.%N)
  ip netns exec "$NS_STATION" "$BIN/rigvane-cli" --config "$WORK/config.ini" --timeout 100 --lang en \
    scan "${SCAN_RANGES[@]}" --fast --json >"$out.json" 2>"$out.err" \
    || { tail -5 "$out.err" >&2; e2e_fail "rigvane-cli scan --fast failed"; }
  end=$(date +%s.%N)
  "$PY" - "$out.json" "$start" "$end" <<'PYEOF'
import json, sys
doc = json.load(open(sys.argv[1]))
print("%.2f %d %d" % (float(sys.argv[3]) - float(sys.argv[2]), len(doc["rows"]), doc["counts"]["offline"]))
PYEOF
}
