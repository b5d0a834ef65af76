#!/bin/sh
# run --keep-trying started before its counter: it waits for the counter
# instead of ending, and logs once the counter is there. Without the flag
# the run still ends at once with exit 3.
# Usage: keep_trying.sh CLI HOME ADDRESS
set -eu
. "$(dirname "$0")/lib.sh"
address=$3
. "$(dirname "$0")/gaps.sh"

start_bg "$home/gone.txt" --home "$home/gone" run --open "$address" --seconds 20
wait_exit "$last_pid" 20
[ "$exit_code" -eq 3 ] || fail "without --keep-trying the run exited $exit_code, not 3"

start_bg "$home/run.txt" --home "$home" run --keep-trying --open "$address" --log "$home/log.txt" --seconds 50
run=$last_pid
wait_for 15 "$home/run.txt" 'trying again until it is back'
sleep 2
kill -0 "$run" 2>/dev/null || fail "the run ended while its counter was away"
network_simulator "$home/sim.txt" "$address"
wait_more_lines 25 2
wait_for 5 "$home/run.txt" "Connection to $address is back"

stop_run "$run"
[ "$exit_code" -eq 0 ] || fail "run exited $exit_code"
exit 0
