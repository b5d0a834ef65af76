#!/bin/sh
# A serial or USB CDC counter unplugged and plugged in again: its simulator
# on a pty is killed and, after a pause, started again on the same link.
# The run reopens the port by itself, the log resumes with the gap marked,
# and the summary counts one interruption.
# Usage: pty_unplug.sh CLI HOME serial|cdc
set -eu
. "$(dirname "$0")/lib.sh"
kind=$3
. "$(dirname "$0")/gaps.sh"
link="$home/counter"
open=$link
protocol=serial
if [ "$kind" = cdc ]; then
  open="CDC:$link"
  protocol=cdc
fi

pty_simulator "$home/sim1.txt" "$link" --protocol "$protocol"
start_bg "$home/run.txt" --home "$home" run --open "$open" --log "$home/log.txt" --seconds 50
run=$last_pid
wait_more_lines 15 2

kill_hard "$sim_pid"
rm -f "$link"
sleep 3
before=$(log_lines)
pty_simulator "$home/sim2.txt" "$link" --protocol "$protocol"
wait_more_lines 20 $((before + 2))

stop_run "$run"
[ "$exit_code" -eq 0 ] || fail "run exited $exit_code"
check_gap_marked 1
exit 0
