#!/usr/bin/env bash
# Builds the Debian package in a configured and built BUILD folder and checks it: the desktop
# launcher and the AppStream metadata validate, lintian finds no error or warning, survex is
# suggested, and the program runs from the unpacked package (--version, and a convert of a saved
# dump).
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
dpkg-deb --field "$deb" Suggests | grep -q survex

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
# Warnings too: the package is meant to pass lintian clean.
lintian --fail-on error,warning "$deb"

"$usr/bin/korbi-link" --version
# --simulate finds the stand-in serial library in the package's private folder.
"$usr/bin/korbi-link" --version --simulate | tee "$scratch/version"
grep -q "($usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/korbi-link/libkorbi-sim-serialport.so)" \
  "$scratch/version"
"$usr/bin/korbi-link" convert "$root/tests/e2e/data/xonxoff.dmp" \
  --svx "$scratch/trip.svx" --csv "$scratch/trip.csv" >/dev/null
test -s "$scratch/trip.svx" && test -s "$scratch/trip.csv"
echo "== package checks passed"
