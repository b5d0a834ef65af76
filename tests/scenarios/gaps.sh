# Shared checks of the recovery scenarios: the log's data lines, the gap
# marked in the log, and the run's summary of its interruptions.
# Sourced after lib.sh; the run's log is "$home/log.txt" (written as
# log_<time>.txt files), its output "$home/run.txt".

# Data lines of every log file of the run.
log_lines() {
  cat "$home"/log_*.txt 2>/dev/null | grep -c '^[0-9]' || true
}

# wait_more_lines SECONDS COUNT: until the logs hold more than COUNT data lines.
wait_more_lines() {
  limit=$(( $1 * 10 ))
  tries=0
  until [ "$(log_lines)" -gt "$2" ]; do
    tries=$((tries + 1))
    [ $tries -gt $limit ] && fail "the log stayed at $(log_lines) lines (wanted more than $2 within $1 s)"
    sleep 0.1
  done
}

# stop_run PID: ends the run as Ctrl-C does; its exit code in $exit_code.
stop_run() {
  kill -INT "$1" 2>/dev/null || true
  wait_exit "$1" 20
}

# check_gap_marked INTERRUPTIONS: the log marks the gap, the run told its
# length, and the summary counts INTERRUPTIONS for source A.
check_gap_marked() {
  cat "$home"/log_*.txt | grep -q 'Loss of data' || fail "no \"Loss of data\" in the log"
  grep -Eq 'Data again after [0-9]+\.[0-9] s without data' "$home/run.txt" ||
    fail "no message with the length of the gap"
  word=interruptions
  [ "$1" = 1 ] && word=interruption
  grep -Eq "^orb-cli run: source A: $1 $word, [0-9]+\.[0-9] s without data\$" "$home/run.txt" ||
    fail "the summary does not count $1 $word"
  grep -q 'log lines written, 0 lost' "$home/run.txt" || fail "no summary line"
}
