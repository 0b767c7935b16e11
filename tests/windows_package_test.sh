#!/usr/bin/env bash
# Makes the Windows package (cpack -G ZIP), unpacks it and checks what it
# holds: tovrun.exe, which runs, with its version and manifest and no time
# stamp; a README for Windows users in Russian and English; the licence;
# the Windows manual page as plain text; the example letter. Every text has
# CR LF line ends, and those in UTF-8 a byte order mark.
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
[[ $held == "./tovrun-1.0.0-win64/LICENSE.txt ./tovrun-1.0.0-win64/README.txt ./tovrun-1.0.0-win64/letter.txt ./tovrun-1.0.0-win64/manual.txt ./tovrun-1.0.0-win64/tovrun.exe " ]] ||
    fail "the package holds: $held"
dir=$work/unpacked/tovrun-1.0.0-win64

# Every line ends in CR LF, the last one too.
for text in README.txt manual.txt LICENSE.txt letter.txt; do
    if LC_ALL=C grep -q $'[^\r]$\|^$' "$dir/$text"; then fail "$text has a line end that is not CR LF"; fi
    [[ $(tail -c 2 "$dir/$text" | od -An -tx1 | tr -d ' ') == 0d0a ]] || fail "$text does not end in CR LF"
done
# UTF-8, with a byte order mark; the plain texts without.
for text in README.txt manual.txt; do
    [[ $(head -c 3 "$dir/$text" | od -An -tx1 | tr -d ' ') == efbbbf ]] || fail "$text has no byte order mark"
    iconv -f UTF-8 -t UTF-8 "$dir/$text" >/dev/null || fail "$text is not UTF-8"
done
cmp "$dir/LICENSE.txt" <(sed 's/$/\r/' "$source/LICENSE")
cmp "$dir/letter.txt" "$source/example/letter.txt"

# Every message of the tool, in both texts for its users, and the README in
# both languages.
mapfile -t messages < <(grep -o 'cp1251<"[^"]*!">' "$source/src/cmdline/report_error.cpp" | sed 's/^cp1251<"//; s/">$//')
[[ ${#messages[@]} == 11 ]] || fail "report_error.cpp has ${#messages[@]} messages, not 11"
for text in README.txt manual.txt; do
    for message in "${messages[@]}" "Unknow error!"; do
        grep -qF "$message" "$dir/$text" || fail "$text does not have $message"
    done
    grep -q -- "-1073741510" "$dir/$text" || fail "$text does not name the status of Ctrl+C"
done
for heading in "КОМАНДНАЯ СТРОКА" "КОДЫ ВОЗВРАТА" "ЧТО ПОКАЗЫВАЕТ КОНСОЛЬ" "THE COMMAND LINE" "EXIT STATUS" \
    "WHAT THE CONSOLE SHOWS"; do
    grep -q "^$heading" "$dir/README.txt" || fail "README.txt has no $heading"
done

# The manual is plain text, with no overstriking, terminal controls or
# words broken at a line end (groff's U+2010), and is the Windows one.
if LC_ALL=C grep -q $'[\b\x1b]' "$dir/manual.txt"; then fail "manual.txt has terminal controls"; fi
if grep -q $'\u2010\|\u2212' "$dir/manual.txt"; then fail "manual.txt has a Unicode hyphen or minus: $(grep $'\u2010\|\u2212' "$dir/manual.txt")"; fi
for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT; do
    grep -q "^$heading"$'\r$' "$dir/manual.txt" || fail "manual.txt has no $heading"
done
for linux in chattr /proc LC_ALL iconv protected_ O_TMPFILE SIGKILL ' /tmp'; do
    if grep -qF -- "$linux" "$dir/manual.txt"; then fail "manual.txt speaks of Linux: $linux"; fi
done
grep -q "tovrun.exe letter.txt -H -stat" "$dir/manual.txt" || fail "manual.txt has not the example"

# The packed tool: its version, manifest and no time stamp, as Windows
# reads them.
cd "$dir"
"${emulator[@]}" "$build/tests/check_resources.exe" tovrun.exe 1.0.0 || fail "the packed tovrun.exe's resources"
# It runs where it was unpacked and shows its usage help.
status=0
"${emulator[@]}" ./tovrun.exe >"$work/shown" || status=$?
[[ $status == 10 ]] || fail "the packed tovrun.exe exited with $status, not 10"
[[ $(head -n 1 "$work/shown" | iconv -f CP1251 -t UTF-8) == \
    "Используйте формат: tovrun.exe input.txt [output.txt] -H|L [-stat -verbose]" ]] ||
    fail "the packed tovrun.exe showed: $(head -c 200 "$work/shown" | od -c)"
# The README's example, on the letter beside it.
status=0
"${emulator[@]}" ./tovrun.exe letter.txt -H -stat >"$work/shown" || status=$?
[[ $status == 0 ]] || fail "the README's example exited with $status: $(iconv -f CP1251 -t UTF-8 "$work/shown")"
[[ $(head -n 1 out_letter.txt | iconv -f CP1251 -t UTF-8) == $'УВАЖАЕМЫЙ ИВАН ПЕТРОВИЧ!\r' ]] ||
    fail "out_letter.txt begins: $(head -n 1 out_letter.txt | iconv -f CP1251 -t UTF-8)"
