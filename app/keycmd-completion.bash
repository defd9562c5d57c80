# keycmd-completion.bash -- bash completion for keycmd.
#
# The first word is a command word; after open, o, close and c the second is
# a lock tag, offered from the committed records (LOCKTAG.s, ten upper-case
# hex digits, regular files only) in the data directory: $KEYCMD_DATA_DIR, or
# /etc/ram/ when that is unset or empty. The data directory is only listed,
# never read.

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
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        local word
        for word in open o close c tx q s; do
            [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
        done
    elif ((COMP_CWORD == 2)); then
        case ${COMP_WORDS[1]} in
        open | o | close | c) _keycmd_locks "$cur" ;;
        esac
    fi
    return 0
}

complete -F _keycmd keycmd
