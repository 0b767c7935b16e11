#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a temporary root, and runs the
# tool installed there on a sample: it must convert as the built tool does.
#   package_test.sh BUILD_DIR BUILT_TOOL SAMPLE
set -euo pipefail
build=$1 built=$2 sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(echo "$work"/package/*.deb)
[[ $(dpkg-deb -f "$deb" Package) == tovrun ]]
[[ $(dpkg-deb -f "$deb" Version) == 1.0.0 ]]
dpkg-deb -x "$deb" "$work/root"
[[ -f $work/root/usr/share/man/man1/tovrun.1 ]]

cd "$work"
cp "$sample" sample.txt
"$built" sample.txt expected.txt -H >/dev/null
status=0
"$work/root/usr/bin/tovrun" sample.txt -H -stat >shown || status=$?
if [[ $status != 0 ]]; then
    echo "the installed tovrun exited with $status" >&2
    exit 1
fi
cmp out_sample.txt expected.txt
grep -q "out_sample.txt" shown
