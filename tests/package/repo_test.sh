#!/usr/bin/env bash
# repo_test.sh -- runs as root inside a fresh Debian root, in steps that the
# caller (scripts/test-repo) interleaves with changes to the repository in
# /srv/repo: a device installs keycmd from the signed repository, is upgraded
# from it, rolls back to the older version, refuses the repository once its
# Valid-Until has passed, and loses none of its data directory on the way.
#
#   repo_test.sh install VERSION     the source, keycmd VERSION
#   repo_test.sh upgrade VERSION     apt-get upgrade brings VERSION
#   repo_test.sh rollback VERSION    apt-get install keycmd=VERSION ..., then
#                                    apt-mark hold keeps it through upgrades
#   repo_test.sh expired             apt-get update refuses the repository
#   repo_test.sh not-yet             apt-get update refuses a Release dated
#                                    ahead of the clock, and takes it with
#                                    Acquire::Check-Date=false
#   repo_test.sh keys WHICH          apt-get update is clean, and apt-get
#                                    upgrade brings the repository's keys
#                                    (and keeps a held keycmd where it is)
#   repo_test.sh updates URL         apt-get update from URL (over HTTP),
#                                    again and again until /srv/poll-stop
#                                    exists: each one succeeds while the
#                                    repository is published anew
#   repo_test.sh remove              remove, then purge everything
#
# The release is KEYCMD_RELEASE (default bookworm). /etc/ram here is the
# root's own data directory: a device's.
set -euo pipefail
cd "$(dirname "$0")"
# shellcheck source=scripts/lib/sim_start.sh
. ./sim_start.sh
step=$1 version=${2:-}
release=${KEYCMD_RELEASE:-bookworm}
fail=0
failed() { echo "FAILED: $*"; fail=1; }
apt_q() { apt-get -y -qq -o Dpkg::Use-Pty=0 "$@" >>apt.log 2>&1 || { tail -20 apt.log; exit 1; }; }

# A snapshot of the data directory: every name, type, mode and content.
data_state() {
    (cd /etc/ram && find . -printf '%p %y %m %s\n' | sort &&
        find . -type f -exec sha256sum {} + | sort)
}
# data_kept WHEN: the data directory is as it was before installation.
data_kept() {
    if [ "$(data_state)" = "$(cat data.before)" ]; then
        echo "ok: the data directory is untouched by the $1"
    else
        failed "the $1 changed the data directory:"
        diff data.before <(data_state) || true
    fi
}
installed() { dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null || true; }
listed() { keycmd s 2>/dev/null | grep -c '^.*========== Transaction [0-9]* ==========$' || true; }
# changed_to WHEN WHAT: after an upgrade or a roll-back (WHEN), keycmd and
# its libraries are at $version, keycmd lists the 6 records, apt is
# consistent and the data directory untouched; WHAT says what brought it.
changed_to() {
    local p
    for p in keycmd libkmsg0 libklog0; do
        # A held package is installed as well (dpkg's want is "hold").
        case "$(installed $p)" in
            "install ok installed $version" | "hold ok installed $version") ;;
            *) failed "after the $1 $p is $(installed $p), not $version" ;;
        esac
    done
    [ $fail = 0 ] && echo "ok: $2"
    [ "$(listed)" = 6 ] || failed "after the $1 keycmd s lists $(listed) records, not 6"
    apt-get check >check.log 2>&1 || { failed "apt-get check:"; cat check.log; }
    data_kept "$1"
}

case "$step" in
install)
    # Another key than the repository's: apt must refuse its index.
    echo "deb [signed-by=/srv/other-key.gpg] file:/srv/repo $release main" \
        >/etc/apt/sources.list.d/keycmd.list
    if apt-get update >update-other.log 2>&1; then
        failed "apt-get update took the repository signed with another key"; cat update-other.log
    elif apt-cache policy keycmd | grep -q 'Candidate: [0-9]'; then
        failed "apt offers keycmd from a repository signed with another key"
    else
        echo "ok: apt refuses the repository's index under another key"
    fi
    # The source as docs/repository.md gives it: deb822, Signed-By naming the
    # keyring that keycmd-archive-keyring installs; its first copy by hand.
    rm /etc/apt/sources.list.d/keycmd.list
    install -D -m 644 /srv/repo/keycmd-archive-keyring.gpg /usr/share/keyrings/keycmd-archive-keyring.gpg
    cat >/etc/apt/sources.list.d/keycmd.sources <<SOURCES
Types: deb
URIs: file:/srv/repo
Suites: $release
Components: main
Signed-By: /usr/share/keyrings/keycmd-archive-keyring.gpg
SOURCES
    apt-get update >update.log 2>&1 || { cat update.log; exit 1; }
    if grep -q '^[WE]: ' update.log; then failed "apt-get update warns:"; cat update.log; fi
    apt_q install --no-install-recommends keycmd-archive-keyring
    owner=$(dpkg-query -S /usr/share/keyrings/keycmd-archive-keyring.gpg 2>/dev/null || true)
    [ "$owner" = "keycmd-archive-keyring: /usr/share/keyrings/keycmd-archive-keyring.gpg" ] ||
        failed "the keyring belongs to '$owner', not to keycmd-archive-keyring"

    # The device's data directory, with records that the simulator stores.
    apt_q install --no-install-recommends keycmd-tools
    mkdir -p /etc/ram
    printf 'vornkey.box=FLEET\nserver.port=5555\n' >/etc/ram/keyd.conf
    sim_start /tmp/sim.port keyd-sim --data-dir /etc/ram --port 0 --port-file /tmp/sim.port --preload \
        2>sim.err || true
    kill "$SIM_PID"; wait "$SIM_PID" || true
    apt_q purge --autoremove keycmd-tools
    [ "$(find /etc/ram -maxdepth 1 -type f | wc -l)" -gt 1 ] || { failed "no records were made"; cat sim.err; }
    data_state >data.before

    apt_q install --no-install-recommends keycmd
    case "$(installed keycmd)" in
        "install ok installed $version") echo "ok: keycmd $version installed from the signed repository" ;;
        *) failed "keycmd is $(installed keycmd), not $version" ;;
    esac
    [ "$(listed)" = 6 ] || failed "keycmd s lists $(listed) records, not 6"
    data_kept installation
    ;;
upgrade)
    apt-get update >update.log 2>&1 || { cat update.log; exit 1; }
    apt_q upgrade
    changed_to upgrade "apt-get upgrade brings keycmd and its libraries to $version"
    ;;
rollback)
    apt_q install --no-install-recommends --allow-downgrades "keycmd=$version" "libkmsg0=$version" \
        "libklog0=$version"
    changed_to roll-back "apt-get install keycmd=$version rolls keycmd and its libraries back"
    # The device keeps the older version: held, the next upgrade leaves it.
    apt-mark hold keycmd libkmsg0 libklog0 >/dev/null
    apt_q upgrade
    changed_to "upgrade of a held device" "apt-mark hold keeps keycmd at $version through apt-get upgrade"
    ;;
expired)
    if apt-get update >update-expired.log 2>&1 && ! grep -q '^E: ' update-expired.log; then
        failed "apt-get update took a repository whose Valid-Until has passed"; cat update-expired.log
    elif grep -q 'is expired' update-expired.log; then
        echo "ok: apt refuses the repository once its Valid-Until has passed"
    else
        failed "apt-get update failed, but not for the expiry:"; cat update-expired.log
    fi
    ;;
not-yet)
    if apt-get update >update-future.log 2>&1 && ! grep -q '^[WE]: ' update-future.log; then
        failed "apt-get update took a repository dated ahead of the clock"; cat update-future.log
    elif grep -q 'is not valid yet' update-future.log; then
        echo "ok: apt refuses a repository dated ahead of the clock:"
        grep 'is not valid yet' update-future.log | sed 's/^/  /'
    else
        failed "apt-get update failed, but not for the date:"; cat update-future.log
    fi
    if apt-get -o Acquire::Check-Date=false update >update-nodate.log 2>&1 && ! grep -q '^[WE]: ' update-nodate.log; then
        echo "ok: apt-get -o Acquire::Check-Date=false update takes it"
    else
        failed "apt-get -o Acquire::Check-Date=false update:"; cat update-nodate.log
    fi
    # The next steps' repositories are dated now, before this one: apt
    # starts from none.
    rm -f /var/lib/apt/lists/*_srv_repo_*
    ;;
keys)
    apt-get update >update.log 2>&1 || { cat update.log; exit 1; }
    if grep -q '^[WE]: ' update.log; then failed "apt-get update warns:"; cat update.log; fi
    held_before="$(installed keycmd)"
    apt_q upgrade
    [ "$(installed keycmd)" = "$held_before" ] ||
        failed "apt-get upgrade took a held keycmd from $held_before to $(installed keycmd)"
    if cmp -s /usr/share/keyrings/keycmd-archive-keyring.gpg /srv/repo/keycmd-archive-keyring.gpg; then
        echo "ok: apt takes the repository, and apt-get upgrade brings its keys ($version)"
    else
        failed "after apt-get upgrade the keyring is not the repository's ($version)"
    fi
    ;;
updates)
    # This source alone, the other sources' lists kept.
    mkdir -p /srv/poll-sources
    cat >/srv/poll-sources/keycmd.sources <<SOURCES
Types: deb
URIs: $version
Suites: $release
Components: main
Signed-By: /usr/share/keyrings/keycmd-archive-keyring.gpg
SOURCES
    runs=0 bad=0
    while [ "$runs" -eq 0 ] || [ ! -e /srv/poll-stop ]; do
        runs=$((runs + 1))
        if ! apt-get update -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=/srv/poll-sources \
            -o APT::Get::List-Cleanup=0 >update-poll.log 2>&1 || grep -q '^[WE]: ' update-poll.log; then
            bad=$((bad + 1))
            [ "$bad" -gt 3 ] || { echo "apt-get update $runs:"; cat update-poll.log; }
        fi
    done
    rm -rf /srv/poll-sources
    if [ "$bad" = 0 ]; then
        echo "ok: $runs apt-get update over HTTP while the repository is published anew, each clean"
    else
        failed "$bad of $runs apt-get update failed or warned while the repository was published anew"
    fi
    ;;
remove)
    apt-mark unhold keycmd libkmsg0 libklog0 >/dev/null
    apt_q remove keycmd
    data_kept removal
    apt_q purge keycmd libkmsg0 libklog0 keycmd-archive-keyring
    left="$(dpkg-query -W -f='${Package} ${Status}\n' 'keycmd*' 'libkmsg*' 'libklog*' 2>/dev/null |
        grep -v 'not-installed$' || true)"
    [ -z "$left" ] || failed "packages left after the purge: $left"
    data_kept purge
    ;;
*) echo "usage: repo_test.sh install|upgrade|rollback|expired|keys|remove [VERSION|WHICH]" >&2; exit 2 ;;
esac
exit $fail
