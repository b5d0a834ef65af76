#!/bin/sh
# orb-cli run with a counter and the demo sensor: one log file with the
# counter's and the sensor's columns; a second run restores the sensor
# session from the settings and warns when a channel leaves its range.
# run_sensor_log.sh CLI HOME
set -u
cli=$1
home=$2
rm -rf "$home"
mkdir -p "$home"
log=$home/both.txt

fail() {
  echo "$*"
  for f in "$home"/*.txt; do echo "--- $f"; cat "$f"; done
  exit 1
}

"$cli" --home "$home" run --open DemoData --open DemoSensor --log "$log" --seconds 10 --save \
  > "$home/out1.txt" 2>&1 || fail "first run failed"
grep -q "B Connected to: DemoSensor$" "$home/out1.txt" || fail "sensor not connected"
file=$(ls "$home"/both_*.txt | tail -1) || fail "no log file"
grep -q "^#Device:    DemoSensor" "$file" || fail "no sensor source in the header"
grep -q "6:Sensor_B6" "$file" || fail "no sensor column titles"
# Data lines: the counter's columns, then six sensor values with two decimals.
lines=$(tr -d '\r' < "$file" |
  grep -cE '^[0-9]{6} [0-9]{6}\.[0-9]{3} .*-?[0-9]+\.[0-9]{9}.*( +-?[0-9]+\.[0-9]{2}){6} *$')
[ "$lines" -ge 5 ] || fail "only $lines lines with counter and sensor columns in $file"
grep -q "^Session_1_SessionType=1" "$home/ORB_App.ini" || fail "sensor session not saved"

# Channel 2 is a ramp from 0.5 by 0.5 a second: out of 0..2.2 from its fifth
# sample, when the log file (opened once the counter has its mode) is open.
sed -i -e 's/^Session_1_RangeInfo_2=.*/Session_1_RangeInfo_2=0, 2.2, True/' \
  -e 's/^Session_1_Alarm=.*/Session_1_Alarm=1, 10, True/' "$home/ORB_App.ini"
"$cli" --home "$home" run --seconds 7 > "$home/out2.txt" 2>&1 || fail "second run failed"
grep -q "B Connected to: DemoSensor$" "$home/out2.txt" || fail "sensor session not restored"
[ "$(grep -c 'WARN .*Sensor warning on channel 2: ' "$home/out2.txt")" -eq 1 ] ||
  fail "not exactly one range warning in 7 s with 10 minutes between warnings"
file=$(ls -t "$home"/both_*.txt | head -1)
grep -q "Sensor warning on channel 2: 2.50" "$file" || fail "warning not in the log file $file"
exit 0
