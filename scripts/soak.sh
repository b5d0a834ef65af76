#!/usr/bin/env bash
# Soak test: one `orb-cli run` with four counters of different kinds (the
# built-in simulator, a network counter, a serial and a USB CDC counter on
# pseudo-terminals) logging into one file for a given time, with a random
# fault every few minutes: a simulator killed and started again on the same
# address or link after a pause. At the end it prints the faults injected,
# the gaps the run marked, the lines written, and the peak resident memory
# and thread count of each quarter of the run (they must not grow).
# Not part of the tests: it runs for an hour by default.
# Usage: scripts/soak.sh [--minutes M] [--fault-every S] [--home DIR] [--cli PATH]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

minutes=60
fault_every=180
home=""
cli=""
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --fault-every) fault_every=$2; shift 2 ;;
    --home) home=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    *) echo "soak.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$cli" ]; then
  scripts/install-deps.sh
  cmake --preset release > /dev/null
  cmake --build --preset release --target orb-cli > /dev/null
  cli=$PWD/build/release/src/app/orb-cli
fi
[ -n "$home" ] || home=$(mktemp -d /tmp/orb-soak.XXXXXX)
mkdir -p "$home"
address=127.0.0.201
serial_link=$home/serial
cdc_link=$home/cdc
log=$home/out/soak.txt

declare -A sim_pid
start_simulator() {
  case "$1" in
    network) "$cli" --home "$home/sim-network" simulate --listen "$address" >> "$home/sim-network.txt" 2>&1 & ;;
    serial) "$cli" --home "$home/sim-serial" simulate --pty --link "$serial_link" >> "$home/sim-serial.txt" 2>&1 & ;;
    cdc) "$cli" --home "$home/sim-cdc" simulate --pty --protocol cdc --link "$cdc_link" >> "$home/sim-cdc.txt" 2>&1 & ;;
  esac
  sim_pid[$1]=$!
}
cleanup() {
  for pid in "${sim_pid[@]}" ${run_pid:-}; do kill -9 "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

for kind in network serial cdc; do start_simulator "$kind"; done
for path in "$serial_link" "$cdc_link"; do
  for _ in $(seq 100); do [ -e "$path" ] && break; sleep 0.1; done
done
"$cli" --home "$home" run --keep-trying --open DemoData --open "$address" --open "$serial_link" \
  --open "CDC:$cdc_link" --log "$log" > "$home/run.txt" 2> "$home/run-summary.txt" &
run_pid=$!

total=$((minutes * 60))
quarter=$(( (total + 3) / 4 ))
declare -a peak_rss=(0 0 0 0) peak_threads=(0 0 0 0)
faults=0
start=$(date +%s)
next_fault=$((start + fault_every))
while :; do
  now=$(date +%s)
  elapsed=$((now - start))
  [ $elapsed -ge $total ] && break
  kill -0 $run_pid 2>/dev/null || { echo "soak.sh: the run ended early"; break; }
  q=$((elapsed / quarter)); [ $q -gt 3 ] && q=3
  rss=$(awk '/^VmRSS/ {print $2}' /proc/$run_pid/status)
  threads=$(awk '/^Threads/ {print $2}' /proc/$run_pid/status)
  [ "$rss" -gt "${peak_rss[$q]}" ] && peak_rss[$q]=$rss
  [ "$threads" -gt "${peak_threads[$q]}" ] && peak_threads[$q]=$threads
  if [ "$now" -ge $next_fault ]; then
    kinds=(network serial cdc)
    kind=${kinds[$((RANDOM % 3))]}
    pause=$((5 + RANDOM % 16))
    echo "$(date -u +%H:%M:%S) fault $((faults + 1)): $kind counter killed for ${pause} s" | tee -a "$home/faults.txt"
    kill -9 "${sim_pid[$kind]}" 2>/dev/null || true
    wait "${sim_pid[$kind]}" 2>/dev/null || true
    # An unplugged serial or USB counter takes its port with it.
    case "$kind" in
      serial) rm -f "$serial_link" ;;
      cdc) rm -f "$cdc_link" ;;
    esac
    sleep "$pause"
    start_simulator "$kind"
    faults=$((faults + 1))
    next_fault=$(( $(date +%s) + fault_every / 2 + RANDOM % fault_every ))
  fi
  sleep 5
done
kill -INT $run_pid 2>/dev/null || true
wait $run_pid && code=0 || code=$?

echo "Soak of $minutes min, home $home, run exit code $code"
echo "Faults injected: $faults"
cat "$home/faults.txt" 2>/dev/null || true
echo "Gaps marked in the log files: $(cat "$home"/out/*.txt 2>/dev/null | grep -c 'Loss of data' || true)"
echo "Run summary:"
cat "$home/run-summary.txt"
echo "Peak per quarter (resident KiB / threads):"
for q in 0 1 2 3; do echo "  quarter $((q + 1)): ${peak_rss[$q]} KiB / ${peak_threads[$q]} threads"; done
