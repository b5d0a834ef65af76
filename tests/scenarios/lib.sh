# Shared steps of the whole-program scenarios: start the real orb-cli and
# its simulators in the background, wait for what they print, kill and
# restart them by process id. Every wait is bounded; every process started
# here is killed when the scenario ends.
# Sourced first by a scenario whose first two arguments are orb-cli and a
# scratch folder: they become cli and home, and home is made empty.

cli=$1
home=$2
rm -rf "$home"
mkdir -p "$home"
scenario_pids=""

# Kills every process the scenario started.
scenario_cleanup() {
  for pid in $scenario_pids; do kill -9 "$pid" 2>/dev/null || true; done
}
trap scenario_cleanup EXIT

fail() {
  echo "FAILED: $*"
  for file in "$home"/*.txt; do
    [ -f "$file" ] || continue
    echo "----- $file (last 40 lines)"
    tail -n 40 "$file"
  done
  exit 1
}

# start_bg OUTFILE ARGS...: orb-cli ARGS in the background, its output in
# OUTFILE; the process id in $last_pid.
start_bg() {
  out=$1
  shift
  "$cli" "$@" > "$out" 2>&1 &
  last_pid=$!
  scenario_pids="$scenario_pids $last_pid"
}

# wait_for SECONDS FILE PATTERN: until grep -E finds PATTERN in FILE.
wait_for() {
  limit=$(( $1 * 10 ))
  tries=0
  until grep -Eq -- "$3" "$2" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -gt $limit ] && fail "no \"$3\" in $2 within $1 s"
    sleep 0.1
  done
}

# wait_exit PID SECONDS: waits for the process to end; its exit code in $exit_code.
wait_exit() {
  limit=$(( $2 * 10 ))
  tries=0
  while kill -0 "$1" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -gt $limit ] && fail "process $1 still running after $2 s"
    sleep 0.1
  done
  exit_code=0
  wait "$1" || exit_code=$?
}

# kill_hard PID: kill -9 and reap.
kill_hard() {
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# lines FILE: data lines of a log file (not "#" lines).
lines() {
  grep -vc '^#' "$1" 2>/dev/null || true
}

# pty_simulator OUTFILE LINK [options]: the serial or CDC counter on a pty.
pty_simulator() {
  out=$1
  link=$2
  shift 2
  start_bg "$out" --home "$home/sim" simulate --pty --link "$link" "$@"
  sim_pid=$last_pid
  tries=0
  until [ -e "$link" ]; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && fail "pty simulator did not start"
    sleep 0.1
  done
}

# network_simulator OUTFILE ADDRESS [options]: the network counter on ADDRESS.
network_simulator() {
  out=$1
  address=$2
  shift 2
  start_bg "$out" --home "$home/sim-$address" simulate --listen "$address" "$@"
  sim_pid=$last_pid
  wait_for 10 "$out" '^simulate: listening'
}
