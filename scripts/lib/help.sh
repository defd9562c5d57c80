# shellcheck shell=bash
# help.sh -- sourced first by every script with the script's arguments:
# --help (or -h) as the first one prints the script's header comment, its
# usage, on standard output and exits 0 before anything is installed, built
# or changed. It needs nothing but bash and sed.
case "${1:-}" in
    --help | -h)
        sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//;s/^#$//;p;}' "$0"
        exit 0
        ;;
esac
