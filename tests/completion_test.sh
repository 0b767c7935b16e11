#!/usr/bin/env bash
# Drives the bash completion for tovrun as bash does on a Tab: loads it,
# looks up its function with complete -p, sets COMP_WORDS and COMP_CWORD,
# and checks the words it offers.
#   completion_test.sh COMPLETION_FILE
set -euo pipefail
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch a.txt b.txt notes.doc
mkdir docs

function=$(complete -p tovrun | sed -n 's/.*-F \([^ ]*\).*/\1/p')
[[ -n $function ]] || { echo "no completion function for tovrun" >&2; exit 1; }

failures=0
# The words offered for the command line WORDS (the last one being
# completed), sorted, must be EXPECTED.
expect() {
    local expected=$1
    shift
    COMP_WORDS=(tovrun "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    # As bash calls it on a Tab: compgen's status for no match is not a failure.
    set +e
    "$function" tovrun "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    set -e
    local offered
    offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    if [[ $offered != "$expected" ]]; then
        echo "tovrun $*<Tab>: offered '$offered', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
}

expect "a.txt b.txt docs" ""
expect "a.txt" "a"
expect "a.txt b.txt docs" a.txt ""
expect "-H -L -stat -utf8 -verbose" a.txt -
expect "-stat -utf8 -verbose" a.txt -h -
expect "-H -L -utf8 -verbose" a.txt -STAT -
expect "-H -L -stat -utf8 -verbose" a.txt b.txt ""
expect "-H -L -utf8 -verbose" a.txt b.txt -stat ""
expect "-stat" a.txt b.txt -L -verbose -s
expect "-H -L -stat -verbose" a.txt -UTF8 -
expect "-utf8" a.txt -H -stat -verbose -u

((failures == 0)) && echo "completion: all cases passed"
exit $((failures > 0))
