#!/usr/bin/env bash
# Makes the Windows package (cpack -G ZIP), unpacks it and checks what it
# holds: tovrun.exe, which runs, the README and the licence as they are in
# the sources, and the manual page as plain text.
#   windows_package_test.sh BUILD_DIR SOURCE_DIR EMULATOR...
set -euo pipefail
build=$1 source=$2
shift 2
emulator=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "$*" >&2
    exit 1
}

(cd "$build" && cpack -G ZIP -B "$work/package" >/dev/null)
zip=$work/package/tovrun-1.0.0-win64.zip
[[ -f $zip ]] || fail "no $zip, but: $(ls "$work/package")"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
held=$(cd "$work/unpacked" && find . -type f | sort | tr '\n' ' ')
[[ $held == "./tovrun-1.0.0-win64/LICENSE.txt ./tovrun-1.0.0-win64/README.md ./tovrun-1.0.0-win64/manual.txt ./tovrun-1.0.0-win64/tovrun.exe " ]] ||
    fail "the package holds: $held"
dir=$work/unpacked/tovrun-1.0.0-win64

cmp "$dir/README.md" "$source/README.md"
cmp "$dir/LICENSE.txt" "$source/LICENSE"
# Plain text: no overstriking and no terminal controls, every section there.
if LC_ALL=C grep -q $'[\b\x1b]' "$dir/manual.txt"; then fail "manual.txt has terminal controls"; fi
for heading in NAME SYNOPSIS DESCRIPTION ENVIRONMENT "EXIT STATUS"; do
    grep -q "^$heading\$" "$dir/manual.txt" || fail "manual.txt has no $heading"
done
# The page's Russian, read as UTF-8.
grep -q "Файл не найден!" "$dir/manual.txt" || fail "manual.txt has not the messages in Russian"

# The packed tool runs where it was unpacked and shows its usage help.
cd "$dir"
status=0
"${emulator[@]}" ./tovrun.exe >"$work/shown" || status=$?
[[ $status == 10 ]] || fail "the packed tovrun.exe exited with $status, not 10"
[[ $(head -n 1 "$work/shown" | iconv -f CP1251 -t UTF-8) == \
    "Используйте формат: tovrun.exe input.txt [output.txt] -H|L [-stat -verbose]" ]] ||
    fail "the packed tovrun.exe showed: $(head -c 200 "$work/shown" | od -c)"
