#!/bin/sh
# `orb-cli simulate --listen` in the background and `orb-cli run --open` of
# its address, as a user runs the two: the run gets the counter's version,
# reports no error and logs the simulated channels.
# Usage: network_simulate.sh CLI HOME ADDRESS [simulate options]
set -eu
cli=$1
home=$2
address=$3
shift 3
rm -rf "$home"
mkdir -p "$home"
"$cli" simulate --listen "$address" --seconds 30 "$@" > "$home/simulate.txt" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
# The run may start before the simulator listens: it waits for it.
tries=0
until grep -q '^simulate: listening' "$home/simulate.txt"; do
  tries=$((tries + 1))
  [ $tries -gt 100 ] && { echo "simulator did not start"; cat "$home/simulate.txt"; exit 1; }
  sleep 0.1
done
status=0
"$cli" run --home "$home" --open "$address" --log "$home/log.txt" --seconds 8 > "$home/run.txt" 2>&1 || status=$?
kill $sim 2>/dev/null || true
wait $sim 2>/dev/null || true
fail() { echo "$1"; cat "$home/run.txt"; cat "$home/simulate.txt"; exit 1; }
[ $status -eq 0 ] || fail "run exited $status"
grep -q '7001 VERSION' "$home/run.txt" || fail "no version answer"
! grep -q ' ERR ' "$home/run.txt" || fail "an error was reported"
lines=$(cat "$home"/log_*.txt 2>/dev/null | grep -c '^[0-9]' || true)
[ "$lines" -ge 2 ] || fail "only $lines log lines"
exit 0
