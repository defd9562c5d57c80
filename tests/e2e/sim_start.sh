# shellcheck shell=bash
# shellcheck disable=SC2034 # SIM_PID and SIM_PORT are for the caller
# sim_start.sh -- the one way to start keyd-sim and learn its port, shared
# by the end-to-end tests, the package tests and scripts/demo. In a test
# root or VM it lies beside the script that sources it.
#
# sim_start PORT_FILE COMMAND...: runs COMMAND (keyd-sim, or an emulator and
# keyd-sim, with its options; --port 0 --port-file PORT_FILE among them) in
# the background and waits up to 10 s for the port file while it runs. The
# caller's redirections of sim_start reach the simulator. Sets SIM_PID;
# returns 0 with SIM_PORT set once the port file has the port, 1 when the
# simulator ended or the time ran out (it may still be running then).
sim_start() {
    local file=$1 i
    shift
    rm -f "$file"
    SIM_PORT=
    "$@" &
    SIM_PID=$!
    for ((i = 0; i < 200; i++)); do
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
