#!/bin/sh
# `orb-cli simulate --pty --link` in the background and `orb-cli run --open`
# of the link, as a user runs the two: the run gets the counter's version,
# reports no error and logs the simulated channels.
# Usage: pty_simulate.sh CLI HOME [simulate options]
set -eu
cli=$1
home=$2
shift 2
rm -rf "$home"
mkdir -p "$home"
link="$home/counter"
"$cli" simulate --pty --link "$link" --seconds 30 "$@" > "$home/simulate.txt" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
tries=0
until [ -e "$link" ]; do
  tries=$((tries + 1))
  [ $tries -gt 100 ] && { echo "simulator did not start"; cat "$home/simulate.txt"; exit 1; }
  sleep 0.1
done
status=0
"$cli" run --home "$home" --open "$link" --log "$home/log.txt" --seconds 6 > "$home/run.txt" 2>&1 || status=$?
kill $sim 2>/dev/null || true
wait $sim 2>/dev/null || true
fail() { echo "$1"; cat "$home/run.txt"; cat "$home/simulate.txt"; exit 1; }
[ $status -eq 0 ] || fail "run exited $status"
grep -q '7001 VERSION' "$home/run.txt" || fail "no version answer"
! grep -q ' ERR ' "$home/run.txt" || fail "an error was reported"
lines=$(cat "$home"/log_*.txt 2>/dev/null | grep -c '^[0-9]' || true)
[ "$lines" -ge 2 ] || fail "only $lines log lines"
exit 0
