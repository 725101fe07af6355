#!/usr/bin/env bash
# Opens a list written by `rigvane-cli export` in LibreOffice Calc (headless) and checks that
# the Chinese titles and texts, the quoted device texts and the guarded formulas arrive intact.
# Not part of ./run test: LibreOffice is a large install (apt-get install libreoffice-calc-nogui).
#
#   tests/tools/libreoffice_csv_check.sh [BUILD_DIR]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build}
CLI=$BUILD/bin/rigvane-cli
SOFFICE=$(command -v soffice || command -v libreoffice || true)
[ -x "$CLI" ] || { echo "no $CLI: build first (./run build)" >&2; exit 2; }
[ -n "$SOFFICE" ] || { echo "no LibreOffice: apt-get install libreoffice-calc-nogui" >&2; exit 2; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The device list: no device passed aging, so the export writes no serial number anywhere.
/usr/bin/python3 - "$WORK/in.csv" <<'PY'
import sys
rows = [
    ["1", "10.0.0.1", "1.0.2", "老化中", "1H01M40S", "A1B2C3D4E5F6", "机架1, 层2", "3(1 2 3)", "76 76 76",
     "QV-J3", "Scrypt", "Alive", "5400.0", "TD-1", "60 61 62", "650", "0.01", "0.02", "ABCDEFGHIJK0001",
     "HanQi", "2026-12-16 09:00:00", "0 ", "12.5", "", "3200"],
    ["2", "10.0.0.2", "=1+2", "老化失败", "5M", "A1B2C3D4E5F7", "说\"明\"", "", "", "QV-P3", "", "", "14.7",
     "", "-5 30", "", "", "", "Null", "", "", "", "", "", ""],
]
def field(t):
    return '"' + t.replace('"', '""') + '"' if any(c in t for c in ',"\r\n') else t
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("title\n")
    for r in rows:
        f.write(",".join(field(c) for c in r) + "\n")
PY
printf '[COMMON]\r\nVER=CN\r\n' > "$WORK/config.ini"
"$CLI" --config "$WORK/config.ini" export "$WORK/in.csv" "$WORK/list.csv"

# Calc reads the file as a Chinese desktop does (GBK = LibreOffice's encoding 67, comma,
# double quote) and writes what it
# holds back out as UTF-8 text, cell for cell.
mkdir -p "$WORK/out"
HOME=$WORK "$SOFFICE" --headless --norestore \
    --infilter="Text - txt - csv (StarCalc):44,34,67,1" \
    --convert-to "csv:Text - txt - csv (StarCalc):44,34,76,1" --outdir "$WORK/out" "$WORK/list.csv" >/dev/null

/usr/bin/python3 - "$WORK/out/list.csv" <<'PY'
import csv, sys
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    table = list(csv.reader(f))
expect = {
    (0, 0): "序号", (0, 3): "老化状态", (0, 12): "算力(G)", (0, 18): "二维码信息", (0, 25): "SN",
    (1, 3): "老化中", (1, 5): "'A1B2C3D4E5F6", (1, 6): "机架1, 层2", (1, 25): "NULL",
    (2, 2): "'=1+2", (2, 3): "老化失败", (2, 6): "说\"明\"", (2, 14): "'-5 30",
    (2, 18): "'Null", (2, 25): "NULL",
}
bad = [(k, v, table[k[0]][k[1]] if k[0] < len(table) and k[1] < len(table[k[0]]) else None)
       for k, v in expect.items()
       if not (k[0] < len(table) and k[1] < len(table[k[0]]) and table[k[0]][k[1]] == v)]
for row, value in ((1, 5400.0), (2, 14.7)):
    if float(table[row][12]) != value:
        bad.append(((row, 12), value, table[row][12]))
if len(table) != 3 or any(len(r) < 26 for r in table):
    bad.append(("shape", "3 rows of 26 cells", [len(r) for r in table]))
for where, want, got in bad:
    print("cell %s: expected %r, Calc shows %r" % (where, want, got))
if bad:
    sys.exit(1)
print("LibreOffice Calc reads the export intact: %d rows, %d columns" % (len(table), len(table[0])))
PY
