#!/usr/bin/env bash
# The bash completion's choices, case by case: what is offered for the word
# under the cursor. bash-completion's helpers are replaced by stand-ins, so
# this needs only bash: _init_completion splits COMP_WORDS as bash-completion
# does for these words, and _filedir offers "<files:EXT>" for file names.
# Usage: completion_test.sh path/to/scripts/completion/tessilon
set -u

_init_completion() {
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${words[cword]}
    prev=${words[cword - 1]}
}
_filedir() { COMPREPLY=("<files:${1:-}>"); }
complete() { :; } # registering is bash-completion's business

# shellcheck source=/dev/null
source "$1" || exit 1

failures=0
# check 'expected choices, sorted, space-separated' words... (the last word is
# the one being completed)
check() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _tessilon
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
    if [ "$got" != "$expected" ]; then
        echo "FAILED: tessilon ${*:2}| offers '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

check '<files:obj>' tessilon ''
check '' tessilon m.obj ''
check '' tessilon m.obj 8 8 ''
check '--cull' tessilon m.obj 8 8 1 --cu
check 'back front none' tessilon m.obj 8 8 1 --cull ''
check 'back' tessilon m.obj 8 8 1 --cull b
check '<files:>' tessilon m.obj 8 8 1 -o ''
check '<files:>' tessilon m.obj 8 8 1 --fit --output pic
check '' tessilon m.obj 8 8 1 --light-angle 1 2 ''
check '--fit' tessilon m.obj 8 8 1 --light-angle 1 2 3 --fit
check '--light-angle --light-color' tessilon m.obj 8 8 1 --yaw 30 --light
check '--yaw' tessilon -o 8 8 1 --y # the first four are taken by place
check 'png' tessilon m.obj 8 8 1 --format p
check '' tessilon m.obj 8 8 1 --views ''
check '--sheet' tessilon m.obj 8 8 1 --views 8 --she
check '-x -y -z x y z' tessilon m.obj 8 8 1 --up ''
check '-x -y -z' tessilon m.obj 8 8 1 --up -
check '--fit' tessilon m.obj 8 8 1 --up -z --fit
check 'back bottom' tessilon m.obj 8 8 1 --view b
check 'toon' tessilon m.obj 8 8 1 --fill t
check '--lenient --light-angle --light-color --line-color --line-style --line-width --lines' tessilon m.obj 8 8 1 --l
check 'pixel stroke' tessilon m.obj 8 8 1 --line-style ''
check 'none' tessilon m.obj 8 8 1 --format svg --svg-fills n
check 'svg' tessilon m.obj 8 8 1 --format s
check 'border' tessilon m.obj 8 8 1 --lines b

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "all completion cases passed"
