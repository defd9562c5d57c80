# shellcheck shell=bash
# help.sh -- sourced first by every script with the script's arguments:
# --help (or -h) as the first one prints the script's header comment, its
# usage, on standard output and exits 0 before anything is installed, built
# or changed. It needs nothing but bash and sed. In the header, @RELEASES@
# stands for the releases of releases.sh (bookworm|trixie) and
# @DEFAULT_RELEASE@ for the default one.
case "${1:-}" in
    --help | -h)
        # shellcheck source=scripts/lib/releases.sh
        . "${BASH_SOURCE[0]%/*}/releases.sh"
        sed -n "2,/^set -/{/^set -/d;s/^# \{0,1\}//;s/^#$//;s/@RELEASES@/$RELEASE_CHOICES/g;s/@DEFAULT_RELEASE@/$DEFAULT_RELEASE/g;p;}" "$0"
        exit 0
        ;;
esac
