# shellcheck shell=bash
# shellcheck disable=SC2034 # the names are for the scripts that source this file
# releases.sh -- the Debian releases the project builds for: one row each.
# Every script, help text and .ci/run reads them from here; a new release is
# a row below and its entry in debian/changelog (dch -v X.Y.Z+debNNu1 -D NAME).
# It needs nothing but bash.
#
#   name      the release's code name (debian/changelog's distribution)
#   number    Debian's version number; the packages' versions end in
#             +deb<number>u<N>
#   policy    the newest Debian policy that the release's lintian knows (an
#             older one is out of date there, a newer one unknown)
#   time_t    the width of time_t on armhf (the device): 32, or 64 where the
#             release's ABI has the 64-bit time_t
#   default   "default" for the release that the scripts take when none is
#             named (the device's first release)
RELEASE_TABLE='
bookworm  12  4.6.2  32  default
trixie    13  4.7.2  64  -
'

# The names, in the table's order, and the default (bash alone: help.sh
# reads them before anything is installed).
RELEASES="" DEFAULT_RELEASE=""
while read -r _name _ _ _ _default; do
    [ -n "$_name" ] || continue
    RELEASES="${RELEASES:+$RELEASES }$_name"
    [ "$_default" != default ] || DEFAULT_RELEASE=$_name
done <<<"$RELEASE_TABLE"
unset _name _default
# The names as a usage text shows them: bookworm|trixie.
RELEASE_CHOICES="${RELEASES// /|}"

# release_field RELEASE COLUMN: one field of the release's row (2 number,
# 3 policy, 4 time_t bits, 5 default); nothing for an unknown release.
release_field() {
    local row
    while read -r -a row; do
        [ "${row[0]:-}" = "$1" ] && { echo "${row[$(($2 - 1))]}"; return 0; }
    done <<<"$RELEASE_TABLE"
    return 1
}

# check_release NAME: fails unless NAME is a release the project builds for.
check_release() {
    case " $RELEASES " in *" $1 "*) return 0 ;; esac
    echo "unknown release '$1' (one of: $RELEASES)" >&2
    return 1
}

# release_number RELEASE: Debian's version number of the release.
release_number() { release_field "$1" 2; }

# release_suffix RELEASE: what the release's package versions end in, less
# the last number: +deb12u.
release_suffix() { echo "+deb$(release_number "$1")u"; }

# release_standards_version RELEASE: the policy version of its packages.
release_standards_version() { release_field "$1" 3; }

# release_time_bits RELEASE: the width of time_t on armhf.
release_time_bits() { release_field "$1" 4; }
