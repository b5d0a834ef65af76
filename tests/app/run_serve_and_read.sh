#!/bin/sh
# Two orb-cli runs: the first serves its simulated counter (--serve, with
# an archive), the second reads it as "TCP:127.0.0.1:PORT"; both log the
# same channel values. A third reader is killed while reading: the serving
# run says that it dropped that client, and only that one.
# run_serve_and_read.sh CLI HOME
set -u
cli=$1
home=$2
rm -rf "$home"
mkdir -p "$home"

fail() {
  echo "$*"
  for f in "$home"/*.txt "$home"/*/*.txt; do echo "--- $f"; cat "$f"; done
  exit 1
}

"$cli" --home "$home/a" run --open DemoData --serve 0 --archive "$home/archive" \
  --log "$home/a/served.txt" --seconds 14 > "$home/out-a.txt" 2>&1 &
server=$!
port=
for i in $(seq 100); do
  port=$(sed -n 's/^orb-cli run: session A serves on port \([0-9]*\)$/\1/p' "$home/out-a.txt")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { kill "$server"; fail "no port printed"; }

"$cli" --home "$home/c" run --open "TCP:127.0.0.1:$port" --seconds 30 > "$home/out-c.txt" 2>&1 &
killed=$!
"$cli" --home "$home/b" run --open "TCP:127.0.0.1:$port" --log "$home/b/read.txt" --seconds 8 \
  > "$home/out-b.txt" 2>&1 || { kill "$server"; fail "reading run failed"; }
kill -9 "$killed"
wait "$server" || fail "serving run failed"
grep -q "A Connected to: TCP:127.0.0.1:$port$" "$home/out-b.txt" || fail "not connected"
grep -q "WARN\|ERR" "$home/out-b.txt" && fail "warnings or errors while reading"
[ "$(grep -c 'Data-server client 127\.0\.0\.1:[0-9]* dropped: ' "$home/out-a.txt")" = 1 ] ||
  fail "not one dropped client told by the serving run"

# The phase columns of each data line of the reader are those of a line
# of the server.
served=$(ls "$home"/a/served_*.txt | tail -1) || fail "no log of the server"
read=$(ls -t "$home"/b/read_*.txt | head -1) || fail "no log of the reader"
tr -d '\r' < "$served" | grep -E '^[0-9]{6} ' | cut -d' ' -f3- | tr -s ' ' | cut -d' ' -f1-5 > "$home/served-values.txt"
tr -d '\r' < "$read" | grep -E '^[0-9]{6} ' | cut -d' ' -f3- | tr -s ' ' | cut -d' ' -f1-5 > "$home/read-values.txt"
[ "$(wc -l < "$home/read-values.txt")" -ge 3 ] || fail "fewer than 3 lines read"
while read -r line; do
  grep -qxF "$line" "$home/served-values.txt" || fail "read line not served: $line"
done < "$home/read-values.txt"
ls "$home/archive/$port/MeasuringData_Current" > /dev/null 2>&1 || fail "nothing archived"
exit 0
