# shellcheck shell=bash
# The case functions are called indirectly.
# shellcheck disable=SC2317,SC2034
# cases_audit.sh -- end-to-end cases of the audit line that every open,
# close and tx leaves in the system log, through syslog(3) at the authpriv
# facility, whatever the logging configuration. Sourced by e2e.sh; it runs
# keycmd with a private /dev/log (in_syslog_namespace, cases_logging.sh).

# audit_run NAME SEVERITY LINE ARG...: runs keycmd ARG... with a private
# /dev/log; the system log must then hold exactly the one audit line
# "<PRI>keycmd: LINE uid=... euid=... login=... tty=-", PRI the authpriv
# facility (80) plus SEVERITY (5 notice, 4 warning).
audit_run() {
    local name=$1 severity=$2 line=$3 sink
    shift 3
    AUDIT_RUNS=$((${AUDIT_RUNS:-0} + 1))
    sink=$WORK/audit-$AUDIT_RUNS
    RUN_PREFIX=(in_syslog_namespace "$sink")
    run "$@"
    RUN_PREFIX=()
    syslog_lines "$sink" "$(cat "$sink.pid")" >"$WORK/got"
    local uid
    uid=$(id -u)
    grep -E '^<8[0-7]>' "$WORK/got" >"$WORK/got.audit"
    [[ $(wc -l <"$WORK/got.audit") == 1 ]] || fail "$name: not one audit line: [$(cat -v "$WORK/got")]"
    grep -qxE "<$((80 + severity))>keycmd: $line uid=$uid euid=$uid login=[^ ]+ tty=-" "$WORK/got.audit" ||
        fail "$name: the audit line is [$(cat -v "$WORK/got.audit")], expected [<$((80 + severity))>keycmd: $line uid=$uid ...]"
}

case_audit_outcomes() {
    need_syslog_namespace
    setup_sim --preload
    audit_run "open granted" 5 'request=open lock=1000000003 outcome=carried_out result="Lock 1000000003 opened" colour="green"' \
        open 1000000003
    audit_run "open refused" 4 'request=open lock=1000000004 outcome=refused result="Lock 1000000004 refused: expired" colour="red"' \
        open 1000000004
    audit_run "close" 5 'request=close lock=102DF22A22 outcome=carried_out result="Lock 102DF22A22 closed" colour="green"' \
        close
    audit_run "tx" 5 'request=tx outcome=carried_out result="Transferred 6 transactions" colour="green"' tx
    # q changes nothing: no audit line; the JSON run audits as the console's does.
    RUN_PREFIX=(in_syslog_namespace "$WORK/audit-q")
    run q
    RUN_PREFIX=()
    [[ -e $WORK/audit-q.pid ]] || fail "q did not run with the sink"
    ! grep -qE '^<8[0-7]>' "$WORK/audit-q" || fail "q left an audit line: [$(cat -v "$WORK/audit-q")]"
    KEYCMD_OUTPUT=json audit_run "open in JSON" 5 'request=open lock=1000000003 outcome=carried_out result="Lock 1000000003 opened" colour="green"' \
        open 1000000003
    stop_sim
    setup_sim --fault garbage --preload
    audit_run "open with an unreadable reply" 4 'request=open lock=102DF22A22 outcome=unreadable_reply' open
    stop_sim
    KEYCMD_EXIT_STATUS=result audit_run "open with no daemon" 4 'request=open lock=102DF22A22 outcome=no_daemon' open
    [[ $STATUS == 6 ]] || fail "open with no daemon: status $STATUS, expected 6"
    # The standard output and status are those of a run without the sink.
    { banner "$BOX" 6; announce open; done_line; } >"$WORK/exp"
    check "open with no daemon, audited" 6
}
