#!/usr/bin/env bash
# Runs tovrun.exe on a pseudo-terminal, which Wine takes for a console: the
# tool writes its texts to the console as UTF-16, and the terminal gets them
# as UTF-8, Russian letters and letters that a Russian console's own code
# page (866) lacks alike. The file itself is code page 1251 as ever. Then
# UTF-8 text, written in pieces through the tool's Console by
# windows_console_writer.exe, as the -verbose echo of a UTF-8 file is.
#   windows_console_test.sh TOVRUN_EXE CONSOLE_WRITER_EXE EMULATOR...
set -euo pipefail
tool=$1
writer=$2
shift 2
emulator=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
    echo "$*" >&2
    exit 1
}

# Runs the tool with the given arguments on a terminal: what it showed, less
# the cursor controls of Wine's console and the CRs of its line ends, goes
# to $shown, and the tool's exit status to $status. script runs the command
# with $SHELL, which must be bash to read the $'...' quotes of printf %q.
on_terminal() {
    program_on_terminal "$tool" "$@"
}

program_on_terminal() {
    local command
    printf -v command '%q ' "${emulator[@]}" "$@"
    status=0
    shown=$(LC_ALL=C.UTF-8 SHELL=$BASH script -q -e -c "$command" /dev/null </dev/null |
        sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r') || status=$?
}

# expect STATUS TEXT: what the last run showed and how it ended.
expect() {
    [[ $status == "$1" ]] || fail "exit status $status, not $1, after showing: $shown"
    [[ $shown == "$2" ]] || fail "shown: $(printf '%q' "$shown"), not: $(printf '%q' "$2")"
}

on_terminal a.txt
expect 5 "Не хватает параметров!"

# The console shows a tab as the blanks up to the next tab stop.
on_terminal
usage=$(printf '%s\n' "$shown" | head -n 3)
[[ $status == 10 ]] || fail "exit status $status, not 10, after the usage help"
[[ $usage == "$(printf 'Используйте формат: tovrun.exe input.txt [output.txt] -H|L [-stat -verbose]\n\ninput.txt \tИмя входного файла. Если содержит пробелы,\n' | expand)" ]] ||
    fail "usage help: $(printf '%q' "$usage")"

# Cuts the timing line, the last, off $shown, which must end in one.
cut_timing_line() {
    local timing=${shown##*$'\n'}
    [[ $timing =~ ^(0|[1-9][0-9]*)(\.[0-9]*[1-9])?\ seconds\.$ ]] || fail "no timing line: $(printf '%q' "$shown")"
    shown=${shown%"$timing"}
}

# "ёлка ђ" in code page 1251; Ђ (0x80) is not in code page 866.
printf '\xB8\xEB\xEA\xE0 \x90\r\n' >a.txt
on_terminal a.txt -H -verbose -stat
cut_timing_line
expect 0 $'ЁЛКА Ђ\n\n    Выходной файл: out_a.txt\n Обработано строк: 1\n     Размер файла: 8Б\n'
cmp out_a.txt <(printf '\xA8\xCB\xCA\xC0 \x80\r\n') || fail "out_a.txt is not the upper-case text"

# A file name shows as typed, in a script that no code page 1251 has.
printf 'ABC\n' >文档.txt
on_terminal 文档.txt -L -stat
cut_timing_line
expect 0 $'\n    Выходной файл: out_文档.txt\n Обработано строк: 1\n     Размер файла: 5Б\n'
cmp out_文档.txt <(printf 'abc\r\n') || fail "out_文档.txt is not the lower-case text"

# The control characters of a name (here DEL and C1's CSI), which could drive
# a console that takes escape sequences, show escaped.
printf 'abc\n' >a.txt
name=$'d\x7f\xc2\x9b1m.txt'
on_terminal a.txt "$name" -H -stat
cut_timing_line
expect 0 $'\n    Выходной файл: d\\177\\302\\2331m.txt\n Обработано строк: 1\n     Размер файла: 5Б\n'
cmp "$name" <(printf 'ABC\r\n') || fail "$(printf '%q' "$name") is not the upper-case text"

# A UTF-8 file with -utf8: its echo, the labels and the name show through
# WriteConsoleW; the file keeps its UTF-8 ("ёлка ω 文" in upper case).
printf 'ёлка ω 文\n' >ёлка.txt
on_terminal ёлка.txt -H -verbose -stat -utf8
cut_timing_line
expect 0 $'ЁЛКА Ω 文\n\n    Выходной файл: out_ёлка.txt\n Обработано строк: 1\n     Размер файла: 17Б\n'
cmp out_ёлка.txt <(printf 'ЁЛКА Ω 文\r\n') || fail "out_ёлка.txt is not the upper-case text"

# UTF-8 through WriteConsoleW: two- and three-byte sequences, each cut
# between two writes, show whole ("ёЖ€文Ω№"). Wine's console shows a
# surrogate pair as two U+FFFD, even that of a name, which the tool writes
# as UTF-16 as it is; so four-byte sequences are left to the terminal test
# of POSIX systems, which shares the joining of pieces.
program_on_terminal "$writer" utf8 d1 91d0 96e282 ac e696 87ce a9e2 8496 0a
expect 0 "ёЖ€文Ω№"

# The tool's own texts stay code page 1251 ("Размер: "); a sequence that
# the text after it cannot complete, and a stray continuation byte, show as
# U+FFFD, as MultiByteToWideChar makes ill-formed UTF-8.
program_on_terminal "$writer" utf8 =d0e0e7ece5f03a20 41e2 =0a 80 42
expect 0 $'Размер: A\xef\xbf\xbd\n\xef\xbf\xbdB'

# Until the text is UTF-8, the file's text is code page 1251 ("ёЖ").
program_on_terminal "$writer" cp1251 b8 c6
expect 0 "ёЖ"
