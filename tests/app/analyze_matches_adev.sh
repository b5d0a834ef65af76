#!/bin/sh
# A log file of a short simulator run: "analyze" gives the ADEV of "adev" on
# its first phase column. The live store takes the phases at samples m, 2m,
# ..., so at factor m the analysis starts at the m-th sample line.
# Usage: analyze_matches_adev.sh ORB_CLI WORK_FOLDER
set -eu
cli="$1"
home="$2"
rm -rf "$home"
mkdir -p "$home"
"$cli" run --home "$home" --open DemoData --seconds 3 --rate 10 --log "$home/log.txt" > "$home/run.txt" 2>&1
log=$(ls "$home"/log_*.txt | head -n 1)
grep -v '^#' "$log" > "$home/samples.txt"
"$cli" adev --mode phase --interval-ms 10 --column 4 "$log" > "$home/adev.txt"
status=0
for m in 1 2 5; do
  expected=$(awk -v m="$m" '$2 == m { print $3, $4 }' "$home/adev.txt")
  actual=$(tail -n +"$m" "$home/samples.txt" |
    "$cli" analyze --dev adev --taus "$(awk -v m="$m" 'BEGIN { print m / 100 }')" \
      --mode phase --interval-ms 10 --column 4 - | awk '!/^#/ { print $3, $4 }')
  # Equal term counts; values equal to the 5 digits that phases near 2e7
  # carry in a double.
  if ! echo "$expected $actual" | awk '{ d = ($2 - $4) / $2; exit !($1 == $3 && $1 > 0 && d < 2e-5 && d > -2e-5) }'; then
    echo "factor $m: adev \"$expected\", analyze \"$actual\""
    status=1
  fi
done
exit $status
