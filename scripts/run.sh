#!/usr/bin/env bash
# Installs what is missing, builds the release build and runs ORB: the
# desktop program when a display is available, else the headless orb-cli.
# Arguments are passed to orb-cli (and make run.sh use it); without any and
# without a display it measures until Ctrl-C with the stored sessions, or
# with the simulator when there are none, and writes a measurement log file
# into measurements/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh

cmake --preset release > /dev/null
if [ $# -eq 0 ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cmake --build --preset release --target orb
  exec build/release/src/app/orb
fi
cmake --build --preset release --target orb-cli
if [ $# -eq 0 ]; then
  echo "No display: running the headless orb-cli; measuring until Ctrl-C, the log file goes to $PWD/measurements/"
  set -- run --log "$PWD/measurements/ORB.txt"
fi
exec build/release/src/app/orb-cli "$@"
