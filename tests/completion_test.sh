#!/usr/bin/env bash
# completion_test.sh -- keycmd's bash completion, driven as bash drives it
# (COMP_WORDS, COMP_CWORD), over a temporary data directory.
#
#   completion_test.sh CMAKE BUILD_DIR [EMULATOR...] COMMAND_WORDS
#
# Installs the build (CMAKE --install) into a temporary prefix and tests the
# completion file where bash-completion looks for it. The command words, and
# which of them take a lock tag, come from keycmd's command table: the
# program COMMAND_WORDS (tests/command_words.cpp, run under the emulator of
# a cross build) lists it.
# shellcheck source-path=SCRIPTDIR
set -u
[[ $# -ge 3 ]] || { echo "usage: completion_test.sh CMAKE BUILD_DIR [EMULATOR...] COMMAND_WORDS" >&2; exit 2; }
export LC_ALL=C

# The table: every word and one-letter form, and those that take a lock tag.
table=$("${@:3}") || { echo "FAIL: ${*:3}: the command table could not be listed"; exit 1; }
command_words=() lock_words=()
while read -r word alias argument; do
    forms=("$word")
    [[ $alias == - ]] || forms+=("$alias")
    command_words+=("${forms[@]}")
    [[ $argument == LOCKTAG ]] && lock_words+=("${forms[@]}")
done <<<"$table"
((${#command_words[@]} > 0 && ${#lock_words[@]} > 0)) ||
    { echo "FAIL: the command table lists no words, or none that takes a lock tag: [$table]"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/keycmd-completion.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
# A tree configured without install RPATHs (the packages' build) relinks its
# programs when installed: the target "preinstall" does that first. Any other
# tree installs its files as they were built, with no build tool at hand (the
# armhf VM has neither make nor a compiler).
relink=
grep -Eq '^CMAKE_SKIP_INSTALL_RPATH:[A-Z]+=(ON|TRUE|YES|1)$' "$2/CMakeCache.txt" 2>/dev/null && relink=1
{ { [[ -z $relink ]] || "$1" --build "$2" --target preinstall; } && "$1" --install "$2" --prefix "$work/root"; } \
    >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
file=$work/root/share/bash-completion/completions/keycmd
[[ -f $file ]] || { echo "FAIL: cmake --install put no completion file at share/bash-completion/completions/keycmd"; exit 1; }
# shellcheck source=../app/keycmd-completion.bash
. "$file" || exit 1
data=$work/data
mkdir "$data"
# Committed records, and names that are not one.
touch "$data/102DF22A22.s" "$data/0000000022.s" "$data/1000000003.s"
touch "$data/1000000004.a" "$data/102df22a23.s" "$data/102DF22A2.s" "$data/102DF22A2200.s"
touch "$data/keyd.conf" "$data/1000000005.s.tmp" "$data/ 1000000006.s"
mkdir "$data/1000000007.s"
ln -s 102DF22A22.s "$data/1000000008.s"
export KEYCMD_DATA_DIR=$data

failed=0

# words_of WORD...: the words sorted, each followed by a space.
words_of() {
    (($#)) && printf '%s\n' "$@" | sort | tr '\n' ' '
}

# expect WORDS... -- CANDIDATES: completing the last of WORDS gives the
# CANDIDATES, in any order, and nothing on standard error.
expect() {
    local words=() want=()
    while [[ $1 != -- ]]; do words+=("$1"); shift; done
    shift
    want=("$@")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE="${words[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=(unchanged)
    _keycmd keycmd "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}" 2>"$work/stderr"
    if [[ -s $work/stderr ]]; then
        echo "FAIL: [${words[*]}]: the completion wrote to standard error: $(head -c 200 "$work/stderr")"
        failed=1
    fi
    local got sorted
    got=$(words_of "${COMPREPLY[@]}")
    sorted=$(words_of "${want[@]}")
    if [[ $got != "$sorted" ]]; then
        echo "FAIL: [${words[*]}]: got [$got], expected [$sorted]"
        failed=1
    fi
}

# is_lock_word WORD: WORD takes a lock tag.
is_lock_word() {
    local w
    for w in "${lock_words[@]}"; do [[ $w == "$1" ]] && return 0; done
    return 1
}

# The cases, run without bash-completion's helpers and then with them.
cases() {
# The table's words: each completes to itself (and to the longer ones it
# begins), and offers the lock tags after it exactly when it takes one.
expect keycmd "" -- "${command_words[@]}"
local w v longer
for w in "${command_words[@]}"; do
    longer=()
    for v in "${command_words[@]}"; do [[ $v == "$w"* ]] && longer+=("$v"); done
    expect keycmd "$w" -- "${longer[@]}"
    if is_lock_word "$w"; then
        expect keycmd "$w" "" -- 102DF22A22 0000000022 1000000003
    else
        expect keycmd "$w" "" --
    fi
done
expect keycmd o -- open o
expect keycmd cl -- close
expect keycmd x --
expect keycmd open "" -- 102DF22A22 0000000022 1000000003
expect keycmd o 10 -- 102DF22A22 1000000003
expect keycmd close 102df -- 102DF22A22
expect keycmd c 0000000022 -- 0000000022
expect keycmd c 9 --
expect keycmd Open "" --
expect keycmd open 102DF22A22 "" --

# A data directory named with a trailing slash, and one that does not exist.
KEYCMD_DATA_DIR=$data/ expect keycmd open 0 -- 0000000022
KEYCMD_DATA_DIR=$work/none expect keycmd open "" --
# A user's failglob neither breaks the completion nor is switched off. An
# unmatched pattern under failglob aborts the shell: hence the subshell.
if ! (
    shopt -s failglob
    expect keycmd open "" -- 102DF22A22 0000000022 1000000003
    KEYCMD_DATA_DIR=$work/none expect keycmd open "" --
    shopt -q failglob || { echo "FAIL: failglob was switched off"; failed=1; }
    exit "$failed"
); then
    echo "FAIL: the completion fails for a user who has failglob set"
    failed=1
fi
}
cases
helpers=/usr/share/bash-completion/bash_completion
if [[ -f $helpers ]]; then
    # shellcheck disable=SC1090
    . "$helpers"
    # shellcheck source=../app/keycmd-completion.bash
    . "$file" || exit 1
    declare -F _init_completion >/dev/null || { echo "FAIL: $helpers defines no _init_completion"; failed=1; }
    cases
else
    echo "NOTE: bash-completion is not installed: the completion ran without its helpers only"
fi

# bash itself: the function is registered for keycmd.
[[ $(complete -p keycmd) == "complete -F _keycmd keycmd" ]] || { echo "FAIL: complete -p keycmd: $(complete -p keycmd)"; failed=1; }

((failed)) && exit 1
echo "PASS: completion"
