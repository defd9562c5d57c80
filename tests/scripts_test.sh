#!/usr/bin/env bash
# scripts_test.sh -- what every script of scripts/ shares: --help answers
# before anything is run, an argument that a script does not take gets its
# usage line and status 2, the README's Layout names it, and apt-get is
# tried again while another update holds apt's lists lock; the package
# builds' user takes subordinate ids that no other user has; the caches
# know their recipe; the VM boots again after each power cut, on disks that
# keep its writes.
#
#   scripts_test.sh SOURCE_DIR
# Each case sets its own environment (PATH, the cache) in a subshell:
# shellcheck disable=SC2030,SC2031
set -u
[[ $# -eq 1 ]] || { echo "usage: scripts_test.sh SOURCE_DIR" >&2; exit 2; }
src=$1
export LC_ALL=C
work=$(mktemp -d "${TMPDIR:-/tmp}/keycmd-scripts.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# --help with nothing on the path but bash, sed and dirname: a script that
# ran anything else first (apt, cmake, git, a build) would fail.
mkdir "$work/bin"
for tool in bash sed dirname; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
count=0
for script in "$src"/scripts/*; do
    [[ -f $script ]] || continue
    name=${script##*/}
    for option in --help -h; do
        env -i PATH="$work/bin" "$script" "$option" >"$work/out" 2>"$work/err"
        status=$?
        [[ $status -eq 0 ]] || fail "$name $option: status $status"
        [[ -s $work/err ]] && fail "$name $option wrote to standard error: $(head -c 300 "$work/err")"
        grep -q -- "$name" "$work/out" || fail "$name $option: its usage does not name $name"
        grep -q '^#' "$work/out" && fail "$name $option: the usage keeps comment signs"
    done
    count=$((count + 1))
done
((count >= 14)) || fail "only $count scripts found in $src/scripts"

# The README's Layout names every script in its scripts/ entry.
# shellcheck disable=SC2016 # the backquotes are the README's own
layout=$(sed -n '/^- `scripts\/` /,/^- /p' "$src/README.md" | sed '$d')
[[ -n $layout ]] || fail "the README's Layout has no scripts/ entry"
for script in "$src"/scripts/*; do
    [[ -f $script ]] || continue
    grep -qF "\`${script##*/}\`" <<<"$layout" || fail "the README's scripts/ entry does not name ${script##*/}"
done

# An argument that a script does not take: its usage line on standard error
# and status 2, before anything is run (the same bare path).
# script | arguments
rows=(
    "demo|--frob"
    "demo|extra"
    "lint|--fix"
    "lint|src"
    "test-readme|--frob"
    "bench|--slow"
    "fuzz|soon"
    "test-autopkgtest|--frob"
    "cross-setup|sysroot extra"
    "test|--version"
    "test|extra"
    "test|-R"
    "test|-N --frob"
    "test-asan|--frob"
    "test-armhf|-L"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name args <<<"$row"
    # shellcheck disable=SC2086 # the arguments split at blanks
    env -i PATH="$work/bin" "$src/scripts/$name" $args >"$work/out" 2>"$work/err"
    status=$?
    [[ $status -eq 2 ]] || fail "$name $args: status $status, expected 2"
    [[ -s $work/out ]] && fail "$name $args wrote to standard output: $(head -c 300 "$work/out")"
    [[ $(cat "$work/err") == "usage: scripts/$name"* && $(wc -l <"$work/err") -eq 1 ]] ||
        fail "$name $args: standard error is [$(head -c 300 "$work/err")], not one usage line"
done

# apt_get against a stand-in apt-get: it fails on the lists lock as apt 2.6
# does (at once, whatever DPkg::Lock::Timeout says) for the first
# $LOCKED_RUNS runs, then ends with $FINAL_STATUS and $FINAL_TEXT.
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
runs=$(($(cat "$FAKE_DIR/runs" 2>/dev/null || echo 0) + 1))
echo "$runs" >"$FAKE_DIR/runs"
if ((runs <= LOCKED_RUNS)); then
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 99 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
fi
echo "$FINAL_TEXT" >&2
exit "$FINAL_STATUS"
FAKE
cat >"$work/bin/sudo" <<'FAKE'
#!/usr/bin/env bash
exec "$@"
FAKE
chmod +x "$work/bin/apt-get" "$work/bin/sudo"
# locked-runs | final status | final text | runs | status | standard error
rows=(
    "2|0|W: updated|3|0|W: updated"
    "9|0|W: updated|3|100|E: Unable to lock directory /var/lib/apt/lists/"
    "0|100|E: Unable to locate package nonesuch|1|100|E: Unable to locate package nonesuch"
)
for row in "${rows[@]}"; do
    IFS='|' read -r locked final_status final_text want_runs want_status want_err <<<"$row"
    rm -f "$work/runs"
    status=0
    (
        export PATH="$work/bin:$PATH" FAKE_DIR=$work LOCKED_RUNS=$locked FINAL_STATUS=$final_status
        export FINAL_TEXT=$final_text APT_LISTS_LOCK_TRIES=3 APT_LISTS_LOCK_PAUSE=0
        # shellcheck source=scripts/lib/common.sh
        . "$src/scripts/lib/common.sh"
        apt_get update
    ) >/dev/null 2>"$work/err" || status=$?
    runs=$(cat "$work/runs")
    [[ $runs == "$want_runs" ]] || fail "apt-get locked $locked times: $runs runs, expected $want_runs"
    [[ $status == "$want_status" ]] || fail "apt-get locked $locked times: status $status, expected $want_status"
    last=$(tail -n 1 "$work/err")
    [[ $last == "$want_err" ]] || fail "apt-get locked $locked times: last error line '$last', expected '$want_err'"
    # Only the last run's errors are shown.
    n=$(grep -c 'Could not get lock' "$work/err")
    ((n <= 1)) || fail "apt-get locked $locked times: $n lock messages shown, expected at most 1"
done

# next_subid: the package builds' user gets ids past every range already
# given out (a range shared with another user would let each reach the
# other's files); malformed lines give no range.
# /etc/subuid content (\n between lines) | first free id
rows=(
    "|100000"
    "alice:100000:65536|165536"
    "alice:100000:65536\nbob:300000:1000\ncarol:165536:65536|301000"
    "alice:200000:65536\nnot a range\n|265536"
    "alice:1000:10|100000"
)
for row in "${rows[@]}"; do
    IFS='|' read -r lines want <<<"$row"
    printf '%b' "$lines" >"$work/subuid"
    # shellcheck source=scripts/lib/sbuild.sh
    got=$(. "$src/scripts/lib/sbuild.sh" && next_subid "$work/subuid")
    [[ $got == "$want" ]] || fail "next_subid of '$lines': $got, expected $want"
done
got=$(. "$src/scripts/lib/sbuild.sh" && next_subid "$work/missing")
[[ $got == 100000 ]] || fail "next_subid without the file: '$got', expected 100000"

# sbuild_build_depends: the packages the sbuild tarball holds for the
# build, from a control file: every profile's, the architecture's own,
# without versions or architecture qualifiers, the first of alternatives,
# debhelper for debhelper-compat; an unparsable field fails.
# They need dpkg's Perl modules (libdpkg-perl, which scripts/package
# installs with dpkg-dev); where they are missing (the armhf VM), the
# cases say so and are left out.
if ! perl -MDpkg::Deps -MDpkg::Control::Info -e 1 2>/dev/null; then
    echo "scripts: sbuild_build_depends left out: no Dpkg::Deps (libdpkg-perl) here"
else
    # Build-Depends ; architecture ; the names, comma-separated
    rows=(
        "debhelper-compat (= 13), cmake (>= 3.25);amd64;debhelper,cmake"
        "apparmor:native, jq <!nocheck>, libgtest-dev <!nocheck> <cross>;amd64;apparmor,jq,libgtest-dev"
        "valgrind [amd64 armhf] <!nocheck>, libfoo [!amd64], pkgconf;amd64;valgrind,pkgconf"
        "valgrind [amd64 armhf] <!nocheck>, libfoo [!amd64], pkgconf;riscv64;libfoo,pkgconf"
        "default-jdk | openjdk-17-jdk, unicode-data;amd64;default-jdk,unicode-data"
    )
    for row in "${rows[@]}"; do
        IFS=';' read -r depends arch want <<<"$row"
        printf 'Source: x\nBuild-Depends: %s\n\nPackage: x\nArchitecture: any\n' "$depends" >"$work/control"
        got=$(. "$src/scripts/lib/sbuild.sh" && sbuild_build_depends "$work/control" "$arch" | paste -sd,)
        [[ $got == "$want" ]] || fail "sbuild_build_depends of '$depends' ($arch): '$got', expected '$want'"
    done
    printf 'Source: x\nBuild-Depends: cmake (>= \n\nPackage: x\nArchitecture: any\n' >"$work/control"
    if (. "$src/scripts/lib/sbuild.sh" && sbuild_build_depends "$work/control" amd64) >"$work/out" 2>&1; then
        fail "sbuild_build_depends of an unparsable field succeeded: $(cat "$work/out")"
    fi
    # The project's own: what its native build needs is in the tarball.
    got=$(cd "$src" && . scripts/lib/sbuild.sh && sbuild_include | tr , '\n' | sort | paste -sd,)
    for pkg in debhelper cmake liblog4cpp5-dev libgtest-dev lintian apt-utils; do
        [[ ,$got, == *,$pkg,* ]] || fail "sbuild_include has no $pkg: $got"
    done
    [[ $(tr , '\n' <<<"$got" | sort | uniq -d) == "" ]] || fail "sbuild_include names a package twice: $got"
fi

# The caches: an entry is made once for its recipe; a changed recipe makes a
# new one and removes the old; a failed make keeps nothing; another kind
# whose name begins with this one's is left alone.
cache_run() {
    (
        KEYCMD_CACHE="$work/cache"
        # shellcheck source=scripts/lib/roots.sh
        . "$src/scripts/lib/roots.sh"
        # shellcheck disable=SC2317 # called by cached
        make_entry() { echo made >>"$work/makes"; echo "$2" >"$1/content"; [[ $2 != bad ]]; }
        cached "$1" "$2" make_entry "$2" && cat "$CACHED/content"
    )
}
makes() { grep -c . "$work/makes" 2>/dev/null || echo 0; }
entries() { find "$work/cache" -maxdepth 1 -name "$1-????????????????" | wc -l; }
cache_run root-x "one" >/dev/null
cache_run root-x-y "other kind" >/dev/null
[[ $(cache_run root-x "one") == one && $(makes) == 2 ]] ||
    fail "cache: an unchanged recipe made its entry again ($(makes) makes)"
[[ $(cache_run root-x "two") == two && $(makes) == 3 ]] ||
    fail "cache: a changed recipe did not make a new entry ($(makes) makes)"
[[ $(entries root-x) == 1 && $(entries root-x-y) == 1 ]] ||
    fail "cache: $(entries root-x) entries of the kind after its recipe changed (expected 1), $(entries root-x-y) of the other kind (expected 1)"
cache_run root-x bad >/dev/null && fail "cache: a failed make succeeded"
[[ $(cache_run root-x "two") == two && $(makes) == 4 ]] ||
    fail "cache: a failed make broke the kept entry ($(makes) makes)"
[[ -z $(find "$work/cache" -name '*.part') ]] || fail "cache: a failed make left its .part directory"

# vm_boot against a stand-in qemu-system-arm: each boot plays the next word
# of $BOOTS (reset: a power cut, pass or fail: the run's result, exit3: qemu
# fails, hang: never powers off). Each boot finds its number on the root
# disk, where the boots before wrote theirs: a disk that lost them would
# play the first word again and again.
cat >"$work/bin/qemu-system-arm" <<'FAKE'
#!/usr/bin/env bash
while (($#)); do
    case "$1" in
        -chardev) console=${2#*path=} console=${console%%,*} ;;
        -drive) [[ $2 != *id=root* ]] || { root=${2#file=}; root=${root%%,*}; } ;;
    esac
    shift
done
read -r -a boots <<<"$BOOTS"
n=$(grep -c boot "$root")
echo boot >>"$root"
echo boot >>"$BOOT_LOG"
case "${boots[n]:-}" in
    reset) echo "cut $n" >>"$console" ;;
    pass) echo "KEYCMD-VM-RESULT: 0" >>"$console" ;;
    fail) echo "KEYCMD-VM-RESULT: 1" >>"$console" ;;
    exit3) exit 3 ;;
    hang) sleep 20 ;;
esac
FAKE
chmod +x "$work/bin/qemu-system-arm"
mkdir -p "$work/image" "$work/vm" "$work/suite"
echo image >"$work/image/root.img"
# power cuts | timeout | boots played | status | boots made | standard error
rows=(
    "2|60|reset reset pass|0|3|"
    "2|60|pass|0|1|"
    "0|60|fail|1|1|"
    "1|60|reset reset pass|1|2|test-vm: the VM reset after the last of its 1 power cuts"
    "2|60|reset exit3|1|2|test-vm: qemu-system-arm ended with status 3"
    "1|3|hang|1|1|test-vm: the VM did not power off within 3 s: killed"
)
for row in "${rows[@]}"; do
    IFS='|' read -r cuts limit boots want_status want_boots want_err <<<"$row"
    status=0
    : >"$work/boots"
    (
        export PATH="$work/bin:$PATH" BOOTS=$boots BOOT_LOG=$work/boots VM_DIR=$work/vm
        # shellcheck source=scripts/lib/vm.sh
        . "$src/scripts/lib/vm.sh"
        VM_IMAGE=$work/image
        # The test disk's file system is not what is tested here.
        # shellcheck disable=SC2317 # called by vm_boot
        mkfs.ext4() { :; }
        vm_boot bookworm "$work/suite" "$work/console.log" "$limit" "$cuts"
    ) >/dev/null 2>"$work/err" || status=$?
    what="vm_boot with $cuts power cuts, boots '$boots'"
    [[ $status == "$want_status" ]] || fail "$what: status $status, expected $want_status"
    got=$(grep -c . "$work/boots")
    [[ $got == "$want_boots" ]] || fail "$what: $got boots, expected $want_boots"
    [[ $(cat "$work/err") == "$want_err" ]] || fail "$what: standard error '$(cat "$work/err")', expected '$want_err'"
    [[ $(cat "$work/image/root.img") == image ]] || fail "$what: the image's root disk was written"
    [[ -z $(ls "$work/vm") ]] || fail "$what: left $(ls "$work/vm") in the VM's directory"
done

((failed == 0)) && echo "PASS: scripts"
exit "$failed"
