# Sourced by the simulator scripts: `orb-cli run --open "$1"` for six
# seconds against the simulator running as $sim, then the checks: the run
# ended well, got the counter's version, reported no error and logged the
# simulated channels. Uses $cli and $home.
simulated_run() {
  status=0
  "$cli" run --home "$home" --open "$1" --log "$home/log.txt" --seconds "${2:-6}" > "$home/run.txt" 2>&1 || status=$?
  kill $sim 2>/dev/null || true
  wait $sim 2>/dev/null || true
  fail() { echo "$1"; cat "$home/run.txt"; cat "$home/simulate.txt"; exit 1; }
  [ $status -eq 0 ] || fail "run exited $status"
  grep -q '7001 VERSION' "$home/run.txt" || fail "no version answer"
  ! grep -q ' ERR ' "$home/run.txt" || fail "an error was reported"
  lines=$(cat "$home"/log_*.txt 2>/dev/null | grep -c '^[0-9]' || true)
  [ "$lines" -ge 2 ] || fail "only $lines log lines"
}
