#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into a scratch root and runs the
# installed program: tests/package_install.sh <build-dir>
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb="$(ls "$scratch"/out/*.deb)"
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6serialport6' || { echo "Depends lacks the Qt serial port library"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libqcustomplot2.1-qt6' || { echo "Depends lacks the Qt 6 QCustomPlot library"; exit 1; }
if dpkg-deb -f "$deb" Depends | grep -q 'charts'; then echo "Depends still names Qt Charts"; exit 1; fi
dpkg-deb -f "$deb" Depends | grep -q 'fonts-arphic-uming' || { echo "Depends lacks a Chinese font"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'qt6-translations-l10n' || { echo "Depends lacks Qt's own translations"; exit 1; }
dpkg -x "$deb" "$scratch/root"
for f in usr/bin/clampmeter usr/bin/clampmeter-sim usr/share/applications/clampmeter.desktop \
         usr/share/icons/hicolor/32x32/apps/clampmeter.png; do
  [ -e "$scratch/root/$f" ] || { echo "missing from the package: $f"; exit 1; }
done
if readelf -d "$scratch/root/usr/bin/clampmeter" | grep -q 'Charts'; then
  echo "the program links Qt Charts"; exit 1
fi
version="$(QT_QPA_PLATFORM=offscreen "$scratch/root/usr/bin/clampmeter" --version)"
echo "installed program says: $version"
[[ "$version" == clampmeter\ * ]]
"$scratch/root/usr/bin/clampmeter-sim" --help >/dev/null
