#!/usr/bin/env bash
# Builds the Debian package and installs the build with cmake --install
# (DESTDIR, --prefix, --strip), checks what each put where, and runs the
# tool installed by each on a sample: it must convert as the built tool does.
# Lintian's overrides belong to the package alone.
#   package_test.sh BUILD_DIR BUILT_TOOL SAMPLE
set -euo pipefail
build=$1 built=$2 sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "$*" >&2
    exit 1
}

# The files of an installed tree under PREFIX, the tool stripped.
check_tree() {
    local prefix=$1
    for file in bin/tovrun share/man/man1/tovrun.1.gz share/doc/tovrun/copyright share/doc/tovrun/changelog.gz \
        share/bash-completion/completions/tovrun; do
        [[ -f $prefix/$file ]] || fail "missing: $prefix/$file"
    done
    gzip -t "$prefix/share/man/man1/tovrun.1.gz" "$prefix/share/doc/tovrun/changelog.gz"
    if readelf -S "$prefix/bin/tovrun" | grep -q '\.symtab'; then fail "not stripped: $prefix/bin/tovrun"; fi
}

# The installed TOOL converts the sample as the built tool does.
check_tool() {
    local tool=$1
    rm -rf "$work/run" && mkdir "$work/run" && cd "$work/run"
    cp "$sample" sample.txt
    "$built" sample.txt expected.txt -H >/dev/null
    local status=0
    "$tool" sample.txt -H -stat >shown || status=$?
    [[ $status == 0 ]] || fail "$tool exited with $status"
    cmp out_sample.txt expected.txt
    grep -q "out_sample.txt" shown
    cd - >/dev/null
}

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(echo "$work"/package/*.deb)
[[ $(dpkg-deb -f "$deb" Package) == tovrun ]] || fail "wrong package name"
[[ $(dpkg-deb -f "$deb" Version) == 1.0.0 ]] || fail "wrong version"
dpkg-deb -x "$deb" "$work/root"
check_tree "$work/root/usr"
[[ -f $work/root/usr/share/lintian/overrides/tovrun ]] || fail "missing: lintian overrides"
check_tool "$work/root/usr/bin/tovrun"

DESTDIR=$work/staged cmake --install "$build" --prefix /opt/tovrun --strip >/dev/null
check_tree "$work/staged/opt/tovrun"
[[ ! -e $work/staged/opt/tovrun/share/lintian ]] || fail "lintian overrides installed outside the package"
check_tool "$work/staged/opt/tovrun/bin/tovrun"
