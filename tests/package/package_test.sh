#!/usr/bin/env bash
# The Debian packages of this build folder, made by CPack into a scratch folder and unpacked
# there with dpkg-deb -x: the programs start from the unpacked tree, every program has its
# manual page and Debian's hardening, the windows their desktop entries and icons, the farm
# monitor's package the monitoring files of the repository, and lintian finds no error and no
# hardening tag.
set -euo pipefail
CPACK=${1:?usage: package_test.sh CPACK BUILD_DIR}
BUILD=${2:?usage: package_test.sh CPACK BUILD_DIR}
fail() {
  echo "package test: $*" >&2
  exit 1
}
command -v dpkg-deb >/dev/null || fail "dpkg-deb is missing"
command -v lintian >/dev/null || fail "lintian is missing"
[ -f "$BUILD/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $BUILD"
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

if ! "$CPACK" --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1; then
  cat "$WORK/cpack.log" >&2
  fail "cpack failed"
fi
mapfile -t DEBS < <(find "$WORK/out" -maxdepth 1 -name '*.deb' | sort)
[ "${#DEBS[@]}" -gt 0 ] || fail "cpack made no .deb"
for name in rigvane minersim scoutrel; do
  printf '%s\n' "${DEBS[@]##*/}" | grep -q "^${name}_" || fail "no package $name among: ${DEBS[*]##*/}"
done

ROOT=$WORK/root
for deb in "${DEBS[@]}"; do
  dpkg-deb -x "$deb" "$ROOT"
  echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done

# The programs run from the unpacked tree, not from the build folder.
for program in rigvane-cli minersim; do
  out=$("$ROOT/usr/bin/$program" --help 2>&1) || fail "$program --help failed: $out"
  grep -qi "usage" <<<"$out" || fail "$program --help printed no usage: $out"
done

for program in "$ROOT"/usr/bin/*; do
  name=$(basename "$program")
  page="$ROOT/usr/share/man/man1/$name.1.gz"
  [ -f "$page" ] || fail "no manual page for $name"
  gzip -t "$page" || fail "manual page of $name is no gzip file"
done
for gui in rigvane scoutrel; do
  [ -x "$ROOT/usr/bin/$gui" ] || continue
  [ -f "$ROOT/usr/share/applications/$gui.desktop" ] || fail "no desktop entry for $gui"
  [ -f "$ROOT/usr/share/icons/hicolor/scalable/apps/$gui.svg" ] || fail "no icon for $gui"
done
grep -q '^ExecStart=/usr/bin/rigvane-cli ' "$ROOT/lib/systemd/system/rigvane-exporter.service" ||
  fail "the exporter's unit is missing or does not start rigvane-cli"
for file in grafana/rigvane-farm.json prometheus/rigvane-alerts.yml; do
  installed="$ROOT/usr/share/rigvane/monitoring/$file"
  [ -f "$installed" ] || fail "no $file under /usr/share/rigvane/monitoring"
  cmp -s "$installed" "$SOURCE/monitoring/$file" || fail "the packaged $file differs from the repository's"
done

# Debian's hardening, read from each program as packaged (stripped): a position-independent
# executable, read-only relocations bound at start, the stack protector and fortified functions.
for program in "$ROOT"/usr/bin/*; do
  name=$(basename "$program")
  header=$(readelf -hW "$program")
  dynamic=$(readelf -dW "$program")
  grep -Eq 'Type:[[:space:]]+DYN' <<<"$header" || fail "$name is no position-independent executable"
  readelf -lW "$program" | grep -q 'GNU_RELRO' || fail "$name has no read-only relocations"
  grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$name is not bound at start (-z now)"
  symbols=$(readelf --dyn-syms -W "$program")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
  grep -Eq '__[a-z]+_chk(@| )' <<<"$symbols" || fail "$name uses no fortified function"
  # Control-flow protection cannot be marked on Debian 12: its C start files carry no CET
  # property, so the linker marks no program, whatever the compiler emits.
  if command -v hardening-check >/dev/null; then
    hardening-check --quiet --nocfprotection "$program" || fail "hardening-check: $name"
  fi
done

# Exit 1 is lintian failing to run; 2 is a tag at or above --fail-on (errors by default),
# which the E: lines below show.
# Hardening tags are informational (I:), shown with --display-info.
rc=0
lintian --jobs 1 --display-info "${DEBS[@]}" >"$WORK/lintian.log" 2>&1 || rc=$?
cat "$WORK/lintian.log"
[ "$rc" -ne 1 ] || fail "lintian could not check the packages"
if [ "$rc" -eq 2 ] || grep -q '^E:' "$WORK/lintian.log"; then
  fail "lintian reports errors"
fi
if grep -q ' hardening-' "$WORK/lintian.log"; then
  fail "lintian reports missing hardening"
fi
echo "package test: ${#DEBS[@]} packages built, unpacked and checked"
