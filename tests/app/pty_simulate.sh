#!/bin/sh
# `orb-cli simulate --pty --link` in the background and `orb-cli run --open`
# of the link, as a user runs the two: the run gets the counter's version,
# reports no error and logs the simulated channels. With --open-prefix P
# the run opens P + link (CDC: for a pseudo-terminal that is a USB port).
# Usage: pty_simulate.sh CLI HOME [--open-prefix P] [simulate options]
set -eu
cli=$1
home=$2
shift 2
prefix=
if [ "${1:-}" = "--open-prefix" ]; then
  prefix=$2
  shift 2
fi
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
. "$(dirname "$0")/simulated_run.sh"
simulated_run "$prefix$link"
exit 0
