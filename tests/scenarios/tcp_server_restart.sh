#!/bin/sh
# A "TCP:" reader whose serving instance is killed and started again on the
# same port: the reader says the server is gone and its log resumes once the
# server is back.
# tcp_server_restart.sh CLI HOME
set -u
. "$(dirname "$0")/lib.sh"
port=41310
target="TCP:127.0.0.130:$port"

serve() {
  start_bg "$home/server-$1.txt" --home "$home/a" run --open DemoData --serve $port --seconds 50
  server=$last_pid
  wait_for 10 "$home/server-$1.txt" "serves on port $port\$"
}

serve 1
start_bg "$home/reader.txt" --home "$home/b" run --open "$target" --log "$home/b/read.txt" --seconds 30
reader=$last_pid
wait_for 10 "$home/reader.txt" "Connected to: $target\$"

# data lines of the reader's log files so far
read_lines() {
  cat "$home"/b/read_*.txt 2>/dev/null | grep -cE '^[0-9]{6} ' || true
}
wait_lines() {
  tries=0
  until [ "$(read_lines)" -gt "$1" ]; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && fail "the reader's log stays at $(read_lines) lines (waited for more than $1)"
    sleep 0.1
  done
}

wait_lines 3
kill_hard "$server"
wait_for 10 "$home/reader.txt" "No connection to server. Please check if server is running"
sleep 1
before=$(read_lines)
serve 2
wait_lines $((before + 3))

wait_exit "$reader" 40
[ "$exit_code" -le 4 ] || fail "reader ended with $exit_code"
grep -q "every source has ended" "$home/reader.txt" && fail "the reader gave up"
exit 0
