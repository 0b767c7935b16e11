#!/usr/bin/env bash
# Ctrl+C on Windows' console, as Wine makes one of a pseudo-terminal: a run
# that is interrupted ends with STATUS_CONTROL_C_EXIT, leaves the old output
# as it was and no new file behind; a run started with Ctrl+C ignored goes
# on to the end. interrupt_run.exe presses the keys.
#   windows_interrupt_test.sh TOVRUN_EXE INTERRUPT_RUN_EXE EMULATOR...
set -euo pipefail
tool=$1
driver=$2
shift 2
emulator=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
    echo "$*" >&2
    exit 1
}

# interrupt MODE: runs interrupt_run.exe on a terminal over an old out.txt.
# script runs the command with $SHELL, which must be bash to read printf %q.
interrupt() {
    local command
    rm -f status
    printf 'the old text\r\n' > out.txt
    printf -v command '%q ' "${emulator[@]}" "$driver" "$tool" "$1"
    SHELL=$BASH script -q -e -c "$command" /dev/null </dev/null > shown || fail "interrupt_run $1 failed: $(sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' shown | tr -d '\r')"
}

# What is left in the directory but the driver's own files.
left() { ls -A | grep -v -x -e shown -e status | tr '\n' ' '; }

interrupt interrupted
# 3221225786 = 0xC000013A, STATUS_CONTROL_C_EXIT
[[ $(cat status) == "status 3221225786" ]] || fail "interrupted: $(cat status), not STATUS_CONTROL_C_EXIT"
[[ $(cat out.txt) == $'the old text\r' ]] || fail "interrupted: the old output is now: $(cat out.txt)"
[[ $(left) == "out.txt " ]] || fail "interrupted: left behind: $(left)"

interrupt ignoring
[[ $(cat status) == "status 0" ]] || fail "ignoring: $(cat status), not 0"
[[ $(cat out.txt) == $'FIRST LINE\r\nSECOND LINE\r' ]] || fail "ignoring: the output is: $(cat out.txt)"
[[ $(left) == "out.txt " ]] || fail "ignoring: left behind: $(left)"
