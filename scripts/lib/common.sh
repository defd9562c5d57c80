# shellcheck shell=bash
# common.sh -- shared by the project's scripts: package installs, parallelism
# and the build. Messages go to standard error, so that a script's own output
# on standard output stays clean.

# Runs a command as root: directly when we are root, through sudo otherwise.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "${0##*/}: needs root for: $*; run it as root or install sudo" >&2
        return 1
    fi
}

# Tries and the pause between them while another update holds apt's lists
# lock: 10 minutes in all.
APT_LISTS_LOCK_TRIES=${APT_LISTS_LOCK_TRIES:-200}
APT_LISTS_LOCK_PAUSE=${APT_LISTS_LOCK_PAUSE:-3}

# apt-get as root. Another apt or dpkg run holds the package manager's locks
# while it works: apt itself waits for dpkg's lock (DPkg::Lock::Timeout, up
# to 10 minutes), but apt 2.6 gives up at once on the lists lock that an
# update takes, so a run that failed on that lock is tried again. Its
# standard error is shown once it is over.
apt_get() {
    local err status try
    err="$(mktemp)"
    for ((try = 1; ; try++)); do
        status=0
        as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" 2>"$err" ||
            status=$?
        if [ "$status" -eq 0 ] || [ "$try" -ge "$APT_LISTS_LOCK_TRIES" ] || ! grep -q 'lists/lock' "$err"; then
            break
        fi
        sleep "$APT_LISTS_LOCK_PAUSE"
    done
    cat "$err" >&2
    rm -f "$err"
    return "$status"
}

# Runs an apt-get command quietly: its output appears only when it fails.
apt_get_quiet() {
    local log
    log="$(mktemp)"
    if ! apt_get "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

# Whether a package is installed (name or name:arch).
is_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Installs the Debian packages of the arguments that are not installed yet,
# saying which on one line.
ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        is_installed "$p" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    apt_get_quiet update
    apt_get_quiet install -y --no-install-recommends "${missing[@]}"
}

# What the native build and its tests need.
ensure_build_packages() {
    ensure_packages cmake make g++ liblog4cpp5-dev libgtest-dev dpkg-dev file valgrind pkg-config \
        bash-completion strace python3 python3-jsonschema jq xfsprogs e2fsprogs procps unicode-data
}

# Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL when they
# are set; otherwise every core for a build, and four tests for each core:
# most of the suite's time is spent waiting (for a reply that never comes,
# a time-out, a child), so one test per core leaves the cores idle. On two
# cores the suite takes 189 s with 2 jobs, 77 s with 6, 58 s with 12.
build_jobs() { echo "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"; }
test_jobs() { echo "${CTEST_PARALLEL_LEVEL:-$(($(nproc) * 4))}"; }
