#!/usr/bin/env bash
# Builds the Debian package in a configured and built BUILD folder and checks it: the desktop
# launcher and the AppStream metadata validate, the .dmp type names a transfer, lintian finds no
# error or warning, Survex (the cave's geometry engine) and PROJ are dependencies, and the program
# runs from the unpacked package (--version without the window's libraries, a convert of a saved
# dump to every format the workbook included, and the window up to its first frame, offscreen).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

rm -f "$build"/korbi-link_*.deb
# Building the program alone is enough for cpack: the manual page comes with it.
rm -f "$build"/korbi-link.1 "$build"/korbi-link.1.gz
cmake --build "$build" --target korbi-link >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/korbi-link_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Depends Recommends Suggests
dpkg-deb --field "$deb" Depends | grep -q "survex, survex-aven"
dpkg-deb --field "$deb" Depends | grep -q libproj

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
usr=$scratch/root/usr

desktop-file-validate "$usr"/share/applications/*.desktop
appstreamcli validate --no-net "$usr"/share/metainfo/*.metainfo.xml
# Newer udev checks rule files itself; older ones have only the unit test of the rule's shape.
if udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$usr"/lib/udev/rules.d/*.rules
fi
# The .dmp type validates and names a saved transfer (a capture file of another program, also
# named .dmp, keeps its own type).
mimehome=$scratch/mime-home
mkdir -p "$mimehome/mime/packages"
cp "$usr"/share/mime/packages/*.xml "$mimehome/mime/packages/"
xmllint --noout "$mimehome"/mime/packages/*.xml
XDG_DATA_HOME=$mimehome update-mime-database "$mimehome/mime"
printf '2;23;6;17;9;5;0;' >"$scratch/transfer.dmp"
printf '\324\303\262\241\002\000\004\000' >"$scratch/capture.dmp"
content_type() {
  XDG_DATA_HOME=$mimehome XDG_DATA_DIRS=/usr/share gio info -a standard::content-type "$1" |
    sed -n 's/^ *standard::content-type: //p'
}
test "$(content_type "$scratch/transfer.dmp")" = application/x-korbi-dump
test "$(content_type "$root/tests/e2e/data/xonxoff.dmp")" = application/x-korbi-dump
test "$(content_type "$scratch/capture.dmp")" != application/x-korbi-dump
# Warnings too: the package is meant to pass lintian clean.
lintian --fail-on error,warning "$deb"

"$usr/bin/korbi-link" --version
# --simulate finds the stand-in serial library in the package's private folder.
"$usr/bin/korbi-link" --version --simulate | tee "$scratch/version"
grep -q "($usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/korbi-link/libkorbi-sim-serialport.so)" \
  "$scratch/version"
# A subcommand maps no window library.
if LD_DEBUG=files "$usr/bin/korbi-link" --version 2>&1 >/dev/null | grep -q "file=libQt6Gui"; then
  echo "korbi-link --version maps Qt Gui" >&2
  exit 1
fi
# The workbook comes from the package's workbook library.
"$usr/bin/korbi-link" convert "$root/tests/e2e/data/xonxoff.dmp" \
  --svx "$scratch/trip.svx" --csv "$scratch/trip.csv" --xlsx "$scratch/trip.xlsx" >/dev/null
test -s "$scratch/trip.svx" && test -s "$scratch/trip.csv" && test -s "$scratch/trip.xlsx"
# The window comes from the package's window library and draws its first frame.
XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" QT_QPA_PLATFORM=offscreen \
  QT_LOGGING_RULES=qt.scenegraph.time.renderloop.debug=true \
  "$usr/bin/korbi-link" --simulate >"$scratch/window.log" 2>&1 &
window=$!
for _ in $(seq 100); do
  grep -q "Frame rendered" "$scratch/window.log" && break
  kill -0 "$window" 2>/dev/null || break
  sleep 0.2
done
kill "$window" 2>/dev/null || true
wait "$window" 2>/dev/null || true
if ! grep -q "Frame rendered" "$scratch/window.log"; then
  cat "$scratch/window.log" >&2
  echo "the window did not start from the package" >&2
  exit 1
fi
echo "== package checks passed"
