# shellcheck shell=bash
# common.sh -- shared by the project's scripts: package installs, parallelism
# and the build. Messages go to standard error, so that a script's own output
# on standard output stays clean.

# Runs a command as root: directly when we are root, through sudo otherwise.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get as root. Another apt or dpkg run holds the package manager's lock
# while it works: wait for it (up to 10 minutes) instead of failing.
apt_get() {
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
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
        bash-completion strace python3 xfsprogs e2fsprogs procps
}

# Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL when they
# are set, every core otherwise.
build_jobs() { echo "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"; }
test_jobs() { echo "${CTEST_PARALLEL_LEVEL:-$(nproc)}"; }
