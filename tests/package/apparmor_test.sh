#!/usr/bin/env bash
# apparmor_test.sh -- runs as root where AppArmor is enabled, with keycmd and
# keycmd-tools installed: keycmd under the profile its package loaded. The
# profile is in enforce mode and every run of keycmd_q.sh before this one
# went without a denial; a rolling log under /var/log/keycmd/ is written and
# rolls; a log file and a redirected standard output elsewhere are refused,
# each with a denial in the kernel's log, and the console output stays as
# it is; a site's rules in local/usr.bin.keycmd, loaded again as the README
# says, let both through; and README.Debian's syslog recipe, run as it is
# written there, brings keycmd's log and audit lines to /dev/log (busybox's
# syslogd listens there: the VM has no other).
#
#   apparmor_test.sh
#
# Beside it: expect.sh and sim_start.sh (in tests/lib/ and scripts/lib/ in
# the source tree). It
# leaves the site's file, the logging configuration and /var/log as it
# found them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
expect="$here/expect.sh" sim_start="$here/sim_start.sh"
[ -f "$expect" ] || expect="$here/../lib/expect.sh" sim_start="$here/../../scripts/lib/sim_start.sh"
# shellcheck source=tests/lib/expect.sh
. "$expect"
# shellcheck source=scripts/lib/sim_start.sh
. "$sim_start"

profile=/etc/apparmor.d/usr.bin.keycmd
site=/etc/apparmor.d/local/usr.bin.keycmd
conf=/etc/keycmd/log4cpp.properties
fail=0
failed() { echo "FAILED: $*"; fail=1; }
ok() { echo "ok: $*"; }

if [ -e "$conf" ] || [ -e /var/log/keycmd ]; then
    echo "FAILED: $conf or /var/log/keycmd is there already: this test would change them"
    exit 1
fi
work="$(mktemp -d /var/tmp/keycmd-apparmor.XXXXXX)"
sim_pid="" syslogd_pid=""
cp "$site" "$work/site.saved"
# shellcheck disable=SC2317 # called by the trap
cleanup() {
    [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
    [ -z "$syslogd_pid" ] || kill "$syslogd_pid" 2>/dev/null || true
    cp "$work/site.saved" "$site"
    apparmor_parser -r "$profile" || echo "FAILED: the profile could not be loaded again as it was"
    rm -rf "$conf" /var/log/keycmd "$work"
    rmdir /etc/keycmd 2>/dev/null || true
}
trap cleanup EXIT

# denials: the kernel's count of keycmd's denials so far. The kernel's
# audit thread logs them a moment after the refusal: a second's wait first.
denials() {
    sleep 1
    dmesg | grep 'apparmor="DENIED"' | grep -c 'profile="keycmd"' || true
}
# denied_since COUNT PATTERN: a denial after the first COUNT matches
# PATTERN (waited for up to 20 s); it is printed.
denied_since() {
    local i line
    for ((i = 0; i < 40; i++)); do
        line="$(dmesg | grep 'apparmor="DENIED"' | grep 'profile="keycmd"' | tail -n +$(($1 + 1)) | grep -e "$2" | tail -n 1)"
        [ -z "$line" ] || { printf '%s\n' "${line#*audit: }"; return 0; }
        sleep 0.5
    done
    return 1
}
# new_denials COUNT: keycmd's denials after the first COUNT.
new_denials() { dmesg | grep 'apparmor="DENIED"' | grep 'profile="keycmd"' | tail -n +$(($1 + 1)); }
# keyd_conf PORT: the site's data directory's settings.
keyd_conf() { printf 'vornkey.box=AA\nvornkey.lat=10.0\nvornkey.lon=1.5\nserver.port=%s\n' "$1" >"$work/site/data/keyd.conf"; }
# log_settings LINE...: the logging configuration, as root's own file.
log_settings() {
    install -d -m 755 /etc/keycmd
    printf '%s\n' "$@" >"$conf"
    chmod 644 "$conf"
}

# The package's postinst loaded the profile (and made the site's empty file).
if grep -qx 'keycmd (enforce)' /sys/kernel/security/apparmor/profiles; then
    ok "the package loaded keycmd's profile in enforce mode ($(aa-status --enforced) profiles enforced)"
else
    failed "keycmd's profile is not loaded in enforce mode:"; cat /sys/kernel/security/apparmor/profiles
fi
if [ ! -f "$site" ] || [ -s "$site" ]; then failed "$site is not the empty file that the postinst makes"; fi
# keycmd_q.sh, the listing and the requests, ran before this with only its
# own data directory added to the profile.
before=$(denials)
if [ "$before" = 0 ]; then
    ok "keycmd's runs of q, open, close, tx and s went without a denial"
else
    failed "keycmd was refused $before times before the test's own refusals:"
    dmesg | grep 'apparmor="DENIED"' | grep 'profile="keycmd"'
fi

usage="$(keycmd 2>/dev/null)"
[ -n "$usage" ] || failed "keycmd printed nothing through a pipe"

# A log file elsewhere: the profile refuses it, libklog ignores the
# configuration with its one line, and the console output stays the same.
mkdir "$work/site"
log_settings "log4cpp.rootCategory=INFO, f" "log4cpp.appender.f=FileAppender" \
    "log4cpp.appender.f.fileName=$work/site/keycmd.log" "log4cpp.appender.f.layout=BasicLayout"
got="$(keycmd 2>"$work/err")" || failed "keycmd with a log file outside the profile: status $?"
[ "$got" = "$usage" ] || failed "keycmd's output changed with a log file outside the profile"
if [ ! -e "$work/site/keycmd.log" ] && grep -q 'Ignoring the logging configuration.*Permission denied' "$work/err" &&
    denied_since "$before" "name=\"$work/site/keycmd.log\"" >"$work/denial"; then
    ok "a log file outside the profile is refused, and the kernel logs the denial:"
    cat "$work/denial"
else
    failed "a log file outside the profile:"; cat "$work/err"; new_denials "$before"
fi
rm -f "$conf"
# A standard output redirected to a file elsewhere by an unconfined shell:
# AppArmor checks the descriptors inherited across the exec, and passes on
# those that an unconfined process opened (its delegation), so the output
# is written.
before=$(denials)
keycmd >"$work/site/out" 2>/dev/null || failed "keycmd with its output in a file outside the profile: status $?"
if cmp -s "$work/site/out" <(printf '%s\n' "$usage") && [ "$(denials)" = "$before" ]; then
    ok "a standard output that the unconfined shell redirected outside the profile is written"
else
    failed "a standard output redirected outside the profile:"; cat -v "$work/site/out"; new_denials "$before"
fi

# A data directory elsewhere cannot be read: keycmd says it has no
# settings there, as for a data directory that is not there.
mkdir "$work/site/data"
keyd_conf 9
got="$(KEYCMD_DATA_DIR="$work/site/data" keycmd 2>/dev/null)" || failed "keycmd with a data directory outside the profile: status $?"
if [ "$got" = "$(no_config "$work/site/data"; banner COMMS 0; usage_text; done_line)" ] &&
    denied_since "$before" "operation=\"open\".*name=\"$work/site/data/keyd.conf\"" >"$work/denial"; then
    ok "a data directory outside the profile is not read, and the kernel logs the denial:"
    cat "$work/denial"
else
    failed "a data directory outside the profile:"; printf '%s\n' "$got" | cat -v; new_denials "$before"
fi

# The site widens the profile in its own file and loads it again.
printf '%s\n' "$work/site/ r," "$work/site/** rwk," >>"$site"
apparmor_parser -r "$profile"
before=$(denials)
log_settings "log4cpp.rootCategory=DEBUG, f" "log4cpp.appender.f=FileAppender" \
    "log4cpp.appender.f.fileName=$work/site/keycmd.log" "log4cpp.appender.f.layout=BasicLayout"
KEYCMD_DATA_DIR="$work/site/data" keycmd >/dev/null 2>"$work/err" ||
    failed "keycmd with a log file and a data directory in the site's directory: status $?"
if [ "$(denials)" = "$before" ] && grep -q 'cConfine : Confinement: .*Landlock: ABI' "$work/site/keycmd.log" &&
    ! grep -q 'Cannot open' "$work/site/keycmd.log"; then
    ok "a site's rules in $site let a log file and a data directory into its directory"
else
    failed "the site's rules:"; cat "$work/err" "$work/site/keycmd.log"; new_denials "$before"
fi
rm -f "$conf"

before=$(denials)
# A rolling log under /var/log/keycmd/: each line is more than 4 KiB, so
# that every one rolls the file over, inside keycmd's own confinement,
# whose debug line says what it found on this kernel.
install -d -m 755 /var/log/keycmd
log_settings "log4cpp.rootCategory=DEBUG, r" "log4cpp.appender.r=RollingFileAppender" \
    "log4cpp.appender.r.fileName=/var/log/keycmd/keycmd.log" "log4cpp.appender.r.maxFileSize=4096" \
    "log4cpp.appender.r.maxBackupIndex=2" "log4cpp.appender.r.layout=PatternLayout" \
    "log4cpp.appender.r.layout.ConversionPattern=%c: %-1024m%-1024m%-1024m%-1024m%n"
KEYCMD_DATA_DIR="$work/site/data" keycmd >/dev/null 2>"$work/err" || failed "keycmd with a rolling log: status $?"
if [ -s /var/log/keycmd/keycmd.log.1 ] && grep -q '^cConfine: Confinement: ' /var/log/keycmd/keycmd.log* &&
    [ "$(denials)" = "$before" ]; then
    ok "a rolling log under /var/log/keycmd/ is written and rolls over"
    sed -n '/^cConfine: /{s/^cConfine: //;s/refused.*/refused/p;q}' /var/log/keycmd/keycmd.log*
else
    failed "no rolled log under /var/log/keycmd/:"; ls -l /var/log/keycmd; cat "$work/err"; new_denials "$before"
    head -c 300 /var/log/keycmd/keycmd.log*
fi
rm -f "$conf"

before=$(denials)
# README.Debian's recipe for the system log, run as it is written there;
# then a listing of a missing data directory (an error line) and a request
# to a port where nobody listens (the audit line).
busybox syslogd -n -O "$work/messages" &
syslogd_pid=$!
for _ in $(seq 100); do [ -S /dev/log ] && break; sleep 0.1; done
recipe="$(zcat /usr/share/doc/keycmd/README.Debian.gz |
    sed -n '/^  install -d -m 755 \/etc\/keycmd$/,/^  chmod 644 \/etc\/keycmd\/log4cpp.properties$/s/^  //p')"
[ -n "$recipe" ] || failed "README.Debian has no recipe for the system log"
bash -c "$recipe"
sim_start "$work/port" keyd-sim --data-dir "$work/site/data" --port 0 --port-file "$work/port" --once \
    >/dev/null 2>&1 || failed "keyd-sim did not start"
sim_pid=$SIM_PID
keyd_conf "$SIM_PORT"
KEYCMD_DATA_DIR="$work/site/missing" keycmd s >/dev/null 2>"$work/err" || true
KEYCMD_DATA_DIR="$work/site/data" keycmd q >/dev/null 2>>"$work/err" || failed "keycmd q with the syslog recipe: status $?"
KEYCMD_DATA_DIR="$work/site/data" KEYCMD_EXIT_STATUS=result keycmd tx >/dev/null 2>>"$work/err" || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
sleep 1
if grep -q "keycmd\[[0-9]*\]: .*$work/site/missing" "$work/messages" &&
    grep -q 'keycmd\[[0-9]*\]: request=tx ' "$work/messages" && [ "$(denials)" = "$before" ]; then
    ok "README.Debian's syslog recipe brings keycmd's log and audit lines to /dev/log under the profile"
else
    failed "README.Debian's syslog recipe:"; cat "$work/messages" "$work/err"; new_denials "$before"
fi
exit $fail
