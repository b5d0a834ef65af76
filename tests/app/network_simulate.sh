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
. "$(dirname "$0")/simulated_run.sh"
simulated_run "$address" 8
exit 0
