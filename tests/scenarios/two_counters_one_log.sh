# Two different counters in one log file: the built-in simulator and a
# network or serial counter simulated in a child process. The definition
# over both is time-synchronised; the file must exist and its lines hold
# the columns of both counters.
# Arguments: orb-cli, scratch folder, network|pty.
set -u
. "$(dirname "$0")/lib.sh"
kind=$3

case $kind in
  network)
    network_simulator "$home/sim.out" 127.0.0.150
    second=127.0.0.150
    ;;
  pty)
    pty_simulator "$home/sim.out" "$home/counter"
    second=$home/counter
    ;;
  *) fail "unknown kind $kind" ;;
esac

start_bg "$home/run.out" --home "$home/h" run --open DemoData --open "$second" --seconds 20 \
  --log "$home/out/ab.txt"
wait_exit $last_pid 60
[ "$exit_code" -eq 0 ] || { cat "$home/run.out"; fail "run ended with $exit_code"; }

file=$(ls "$home"/out/ab_*.txt 2>/dev/null | head -n 1)
[ -n "$file" ] || { cat "$home/run.out"; fail "no log file"; }
grep -q '^#Source:    \[A' "$file" || fail "no source A in the header of $file"
grep -q '^#Source:    \[B' "$file" || fail "no source B in the header of $file"
# A counter without a report for a line gets a run of "-" per column.
both=$(grep -v '^#' "$file" | grep -vc -- '----------' || true)
[ "$both" -ge 5 ] || { cat "$home/run.out"; fail "only $both lines with both counters in $file"; }
grep -q 'waits for' "$home/run.out" && { cat "$home/run.out"; fail "the log waited"; }
echo "ok: $both lines with both counters"
