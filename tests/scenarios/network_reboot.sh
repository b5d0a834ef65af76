#!/bin/sh
# A network counter that reboots: its simulator is killed and started again
# on the same address 5 s later. The session is not ended: it says once
# that it keeps trying, says when the counter is back, and the log resumes
# with the gap marked and counted.
# Usage: network_reboot.sh CLI HOME ADDRESS
set -eu
. "$(dirname "$0")/lib.sh"
address=$3
. "$(dirname "$0")/gaps.sh"

network_simulator "$home/sim1.txt" "$address"
start_bg "$home/run.txt" --home "$home" run --open "$address" --log "$home/log.txt" --seconds 50
run=$last_pid
wait_more_lines 15 2

kill_hard "$sim_pid"
wait_for 15 "$home/run.txt" 'trying again until it is back'
sleep 5
before=$(log_lines)
network_simulator "$home/sim2.txt" "$address"
wait_more_lines 25 $((before + 2))
wait_for 5 "$home/run.txt" "Connection to $address is back"

stop_run "$run"
[ "$exit_code" -eq 0 ] || fail "run exited $exit_code"
[ "$(grep -c ' ERR .*trying again' "$home/run.txt")" -eq 1 ] || fail "\"trying again\" said more than once"
check_gap_marked 1
exit 0
