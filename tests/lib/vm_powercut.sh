# shellcheck shell=bash
# vm_powercut.sh -- the figures of the VM's power cuts (tests/vm/powercut.sh)
# from its console: the guest says at each boot whether commit.intent was
# there, and its kernel says just before a cut that commit.intent was there
# (the guest cannot keep that across the cut itself).

# vm_powercuts LOG CUTS: prints the number of cuts, how many landed inside
# the commit window and the time they took; fails unless all CUTS ran.
vm_powercuts() {
    local log="$1" cuts="$2" k inside=0 last text
    text="$(tr -d '\r' <"$log")"
    last="$(grep -a "^powercut: $cuts cuts, " <<<"$text")" ||
        { echo "test-vm: the $cuts power cuts did not all run" >&2; return 1; }
    for ((k = 1; k <= cuts; k++)); do
        grep -aEq "powercut: cut $k: commit\.intent there at the cut|^cut $k after .*commit\.intent at the boot 1:" \
            <<<"$text" && inside=$((inside + 1))
    done
    echo "test-vm: $cuts power cuts, $inside inside the commit window (commit.intent there at the cut" \
        "or at the next boot), ${last##*; }"
}
