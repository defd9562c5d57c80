# keycmd-completion.bash -- bash completion for keycmd.
#
# The first word is a command word; after open, o, close and c the second is
# a lock tag, offered from the committed records (LOCKTAG.s, ten upper-case
# hex digits, regular files only) in the data directory: $KEYCMD_DATA_DIR, or
# /etc/ram/ when that is unset or empty. The data directory is only listed,
# never read. bash-completion's _init_completion splits the line where it is
# loaded; without it, bash's own words serve. Settings in front of the
# command (KEYCMD_OUTPUT=json, KEYCMD_EXIT_STATUS=result, NO_COLOR=1) change
# nothing here: bash hands over the words from the command on.

# _keycmd_locks PREFIX: the lock tags of the committed records that begin
# with PREFIX (hex digits in either case).
_keycmd_locks() {
    local dir=${KEYCMD_DATA_DIR:-/etc/ram/}
    local prefix=${1^^} hex='[0-9A-F]' path name
    # An unmatched pattern stays as it is (and fails the test below), also
    # for a user who has failglob set; the option is restored after.
    local failglob
    failglob=$(shopt -p failglob)
    shopt -u failglob
    for path in "${dir%/}"/$hex$hex$hex$hex$hex$hex$hex$hex$hex$hex.s; do
        [[ -f $path && ! -L $path ]] || continue
        name=${path##*/}
        name=${name%.s}
        [[ $name == "$prefix"* ]] && COMPREPLY+=("$name")
    done
    eval "$failglob"
}

_keycmd() {
    # prev is _init_completion's too, set whether it is used or not.
    # shellcheck disable=SC2034
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return 0
    else
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD cur=${COMP_WORDS[COMP_CWORD]}
    fi
    COMPREPLY=()
    if ((cword == 1)); then
        mapfile -t COMPREPLY < <(compgen -W 'open o close c tx q s' -- "$cur")
    elif ((cword == 2)); then
        case ${words[1]} in
        open | o | close | c) _keycmd_locks "$cur" ;;
        esac
    fi
    return 0
}

complete -F _keycmd keycmd
