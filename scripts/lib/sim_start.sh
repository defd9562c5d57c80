# shellcheck shell=bash
# shellcheck disable=SC2034 # SIM_PID and SIM_PORT are for the caller
# sim_start.sh -- the one way to start keyd-sim and learn its port, shared
# by the end-to-end tests, the package tests and scripts/demo. In a test
# root or VM it lies beside the script that sources it.
#
# sim_start PORT_FILE COMMAND...: runs COMMAND (keyd-sim, or an emulator and
# keyd-sim, with its options; --port 0 --port-file PORT_FILE among them) in
# the background and waits for the port file while it runs: a start that a
# busy machine slows down (a preload's syncs on a loaded disk) is waited for,
# up to 2 minutes. The caller's redirections of sim_start reach the
# simulator. Sets SIM_PID; returns 0 with SIM_PORT set once the port file has
# the port, 1 when the simulator ended or the time ran out (it may still be
# running then).
sim_start() {
    local file=$1 end=$((SECONDS + 120))
    shift
    rm -f "$file"
    SIM_PORT=
    "$@" &
    SIM_PID=$!
    while ((SECONDS < end)); do
        # The file appears whole (written beside, then renamed), and may
        # come just before a quick simulator's exit.
        if [[ -s $file ]]; then
            SIM_PORT=$(<"$file")
            return 0
        fi
        kill -0 "$SIM_PID" 2>/dev/null || break
        sleep 0.05
    done
    [[ -s $file ]] || return 1
    SIM_PORT=$(<"$file")
}
