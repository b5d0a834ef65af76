#!/bin/sh
# A network counter whose data link drops while the counter stays up
# (simulate --drop-after): the link is taken up again, and each gap is
# marked in the log and counted in the summary.
# Usage: network_drop.sh CLI HOME ADDRESS
set -eu
. "$(dirname "$0")/lib.sh"
address=$3
. "$(dirname "$0")/gaps.sh"

network_simulator "$home/sim.txt" "$address" --drop-after 4
start_bg "$home/run.txt" --home "$home" run --open "$address" --log "$home/log.txt" --seconds 50
run=$last_pid
wait_more_lines 15 2
wait_for 20 "$home/run.txt" 'Data again after'
before=$(log_lines)
wait_more_lines 15 $((before + 2))

stop_run "$run"
[ "$exit_code" -eq 0 ] || fail "run exited $exit_code"
cat "$home"/log_*.txt | grep -q 'Loss of data' || fail "no \"Loss of data\" in the log"
grep -Eq '^orb-cli run: source A: [1-9][0-9]* interruptions?, [0-9]+\.[0-9] s without data$' \
  "$home/run.txt" || fail "the summary counts no interruption"
exit 0
