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
for f in usr/bin/clampmeter usr/bin/clampmeter-sim usr/bin/clampmeter-cli \
         usr/share/applications/org.clampmeter.clampmeter.desktop usr/share/icons/hicolor/32x32/apps/clampmeter.png \
         usr/lib/systemd/system/clampmeter-cli@.service usr/lib/sysusers.d/clampmeter.conf \
         usr/share/doc/clampmeter/example.conf usr/share/doc/clampmeter/copyright \
         usr/share/doc/clampmeter/changelog.Debian.gz \
         usr/share/metainfo/org.clampmeter.clampmeter.metainfo.xml \
         usr/share/bash-completion/completions/clampmeter-cli \
         usr/share/man/man1/clampmeter.1.gz usr/share/man/man1/clampmeter-cli.1.gz \
         usr/share/man/man1/clampmeter-sim.1.gz usr/libexec/clampmeter/clampmeter-report-pdf; do
  [ -e "$scratch/root/$f" ] || { echo "missing from the package: $f"; exit 1; }
done
if readelf -d "$scratch/root/usr/bin/clampmeter" | grep -q 'Charts'; then
  echo "the program links Qt Charts"; exit 1
fi
version="$(QT_QPA_PLATFORM=offscreen "$scratch/root/usr/bin/clampmeter" --version)"
echo "installed program says: $version"
[[ "$version" == clampmeter\ * ]]
"$scratch/root/usr/bin/clampmeter-sim" --help >/dev/null
dpkg-deb -f "$deb" Depends | grep -q 'libmosquitto1' || { echo "Depends lacks libmosquitto"; exit 1; }
dpkg-deb -e "$deb" "$scratch/control"
[ -x "$scratch/control/postinst" ] || { echo "the package has no postinst to create the service user"; exit 1; }
# The example settings are read by the installed reader as the service would read them.
status=0
"$scratch/root/usr/bin/clampmeter-cli" read --config "$scratch/root/usr/share/doc/clampmeter/example.conf" \
  --port "1=$scratch/absent" --timeout 0.2 --quiet 2>"$scratch/err" || status=$?
[ "$status" = 3 ] || { echo "example.conf: status $status: $(cat "$scratch/err")"; exit 1; }
if command -v systemd-analyze >/dev/null; then
  # Checked where the unit's program exists: the scratch root's, linked in place.
  unit="$scratch/root/usr/lib/systemd/system/clampmeter-cli@.service"
  sed "s|/usr/bin/clampmeter-cli|$scratch/root/usr/bin/clampmeter-cli|" "$unit" >"$scratch/clampmeter-cli@.service"
  systemd-analyze verify "$scratch/clampmeter-cli@.service" 2>&1 | tee "$scratch/verify"
  [ ! -s "$scratch/verify" ] || { echo "systemd-analyze verify found problems"; exit 1; }
fi

# Lintian, pedantic: a tag that is not overridden in packaging/lintian-overrides (each with its
# reason) fails the package.
lintian -I --pedantic --fail-on error,warning,info,pedantic --tag-display-limit 0 "$deb" \
  | tee "$scratch/lintian" || { echo "lintian found problems"; exit 1; }

# The AppStream metadata, checked as installed (its name must match its id) and without network.
appstreamcli validate --pedantic --no-net \
  "$scratch/root/usr/share/metainfo/org.clampmeter.clampmeter.metainfo.xml" \
  || { echo "appstreamcli found problems"; exit 1; }
# Its screenshots are the ones in docs/.
docs="$(dirname "$0")/../docs"
grep -o '<image[^>]*>[^<]*' "$scratch/root/usr/share/metainfo/org.clampmeter.clampmeter.metainfo.xml" \
  | sed 's/.*>//' | while read -r url; do
  [ -e "$docs/$(basename "$url")" ] || { echo "screenshot $url is not in docs/"; exit 1; }
done

# Each manual page renders and names every option its program's --help lists.
for program in clampmeter clampmeter-cli clampmeter-sim; do
  page="$scratch/root/usr/share/man/man1/$program.1.gz"
  MANWIDTH=200 man -l "$page" 2>"$scratch/man-err" | col -b >"$scratch/man-$program"
  [ ! -s "$scratch/man-err" ] || { echo "man -l $program.1.gz: $(cat "$scratch/man-err")"; exit 1; }
  QT_QPA_PLATFORM=offscreen "$scratch/root/usr/bin/$program" --help \
    | grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z0-9-]*' | sed 's/.*--/--/' >"$scratch/options-$program"
  [ -s "$scratch/options-$program" ] || { echo "$program --help lists no options"; exit 1; }
  while read -r option; do
    grep -q -- "$option" "$scratch/man-$program" || { echo "man $program lacks $option"; exit 1; }
  done <"$scratch/options-$program"
done
# man justifies its lines: spaces and tabs may be widened between the words.
tr -s ' \t' ' ' <"$scratch/man-clampmeter-cli" | grep -q 'Exit status: 0 done' \
  || { echo "man clampmeter-cli lacks the exit statuses"; exit 1; }
echo "lintian, appstreamcli and the manual pages: clean"
