# shellcheck shell=bash
# cache.sh -- what the test scripts make once and keep between runs and
# clones: the base roots, the VM's cross roots and its images. They live
# outside the work tree, in KEYCMD_CACHE (default /var/cache/keycmd for
# root, ~/.cache/keycmd otherwise). Each entry is a directory named
# KIND-HASH, where HASH is that of its recipe (what goes into it and the
# shell functions that make it): a changed recipe names another entry, so a
# stale one is never used. An entry is made under a lock (two runs at once
# make it once), in KIND-HASH.part, and renamed into place when it is
# whole; the entries of the same kind made by an older recipe are removed
# then. The package builds' tarballs follow the same rule in the build
# user's cache, where sbuild looks for them (sbuild.sh). Sourced by
# roots.sh, whose remove_root takes an entry away (unmounting what a killed
# run left mounted below it, never crossing a mount).

KEYCMD_CACHE="${KEYCMD_CACHE:-$(if [ "$(id -u)" -eq 0 ]; then echo /var/cache/keycmd; else
    echo "${XDG_CACHE_HOME:-$HOME/.cache}/keycmd"; fi)}"

# recipe_hash: 16 hex digits of the recipe on standard input.
recipe_hash() { sha256sum | cut -c1-16; }

# cache_entry KIND RECIPE: the directory of the entry of KIND for RECIPE.
cache_entry() { echo "$KEYCMD_CACHE/$1-$(printf '%s\n' "$2" | recipe_hash)"; }

# cached KIND RECIPE MAKER [ARG...]: sets CACHED to the entry of KIND for
# RECIPE (a text), made first when it is not there by MAKER DIR ARG...,
# which fills the new directory DIR. Fails when MAKER fails (nothing is
# kept then).
cached() {
    local kind="$1" recipe="$2" maker="$3" dir old fd rc=0
    shift 3
    dir="$(cache_entry "$kind" "$recipe")"
    # shellcheck disable=SC2034 # for the caller
    CACHED="$dir"
    [ -f "$dir/.keycmd-recipe" ] && return 0
    mkdir -p "$KEYCMD_CACHE"
    exec {fd}>"$KEYCMD_CACHE/$kind.lock"
    flock "$fd"
    if [ ! -f "$dir/.keycmd-recipe" ]; then
        remove_root "$dir.part"
        remove_root "$dir"
        mkdir -p "$dir.part"
        "$maker" "$dir.part" "$@" || rc=$?
        if [ $rc = 0 ]; then
            printf '%s\n' "$recipe" >"$dir.part/.keycmd-recipe"
            mv "$dir.part" "$dir"
            # The kind's entries of other recipes (16 hex digits after the
            # kind: never another kind whose name begins with this one).
            for old in "$KEYCMD_CACHE/$kind"-????????????????; do
                [ "$old" = "$dir" ] || remove_root "$old"
            done
        else
            remove_root "$dir.part"
        fi
    fi
    exec {fd}>&-
    return $rc
}
