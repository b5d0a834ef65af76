# Recordings and archives on a disk that refuses them: a file size limit
# (RLIMIT_FSIZE, SIGXFSZ ignored so that a write fails with EFBIG) stands in
# for a full disk. The error is reported naming the file and the reason,
# the run exits 4, a recording goes on in a new file once it can, and an
# archive keeps what an earlier run wrote.
# Arguments: orb-cli, scratch folder, record|archive.
set -u
. "$(dirname "$0")/lib.sh"
kind=$3

# limited_run BLOCKS OUTFILE ARGS...: orb-cli ARGS with files limited to
# BLOCKS of 512 bytes; its output goes through a pipe, which the limit
# does not touch. The exit status in $exit_code.
limited_run() {
  blocks=$1
  out=$2
  shift 2
  (trap '' XFSZ; ulimit -f "$blocks"; "$cli" "$@" 2>&1; echo "exit status $?") | cat > "$out"
  exit_code=$(sed -n 's/^exit status //p' "$out")
}

case $kind in
  record)
    # About 10 KB of report lines a second against files of 4 KB.
    limited_run 8 "$home/run.out" --home "$home/h" run --open DemoData --rate 10 --record \
      --seconds 6
    [ "$exit_code" = 4 ] || { cat "$home/run.out"; fail "exit $exit_code, not 4"; }
    grep -q "Recording not written: cannot write $home/h/.*_QM_ReportData.txt: File too large" \
      "$home/run.out" || { cat "$home/run.out"; fail "no message naming the recording"; }
    grep -q "Recording continues in $home/h/.*_QM_ReportData.txt after [0-9]* reports not written" \
      "$home/run.out" || { cat "$home/run.out"; fail "the recording did not resume"; }
    files=$(ls "$home"/h/*_QM_ReportData.txt | wc -l)
    [ "$files" -ge 2 ] || fail "$files recording files, the gap is not marked by a new one"
    grep -q "recordings or archives not written in full" "$home/run.out" || fail "no summary"
    ;;
  archive)
    network_simulator "$home/sim.out" 127.0.0.151
    "$cli" --home "$home/h" run --open 127.0.0.151 --rate 10 --seconds 4 --archive "$home/a" \
      > "$home/first.out" 2>&1 || { cat "$home/first.out"; fail "the first run failed"; }
    before=$(cat "$home"/a/A/MeasuringData_Current/*.dat | wc -c)
    [ "$before" -gt 512 ] || fail "the first run archived $before bytes"
    # Files of 2 KB: enough for the settings, not for a minute of reports.
    limited_run 4 "$home/run.out" --home "$home/h" run --open 127.0.0.151 --rate 10 --seconds 4 \
      --archive "$home/a"
    [ "$exit_code" = 4 ] || { cat "$home/run.out"; fail "exit $exit_code, not 4"; }
    grep -q "Error on saving current file: $home/a/A/MeasuringData_Current/" "$home/run.out" ||
      { cat "$home/run.out"; fail "no message naming the archive file"; }
    grep -q "File too large" "$home/run.out" || { cat "$home/run.out"; fail "no reason"; }
    grep -q "recordings or archives not written in full: 1" "$home/run.out" ||
      { cat "$home/run.out"; fail "no summary"; }
    after=$(cat "$home"/a/A/MeasuringData_Current/*.dat | wc -c)
    [ "$after" -ge "$before" ] || fail "the archive of the first run shrank from $before to $after bytes"
    ;;
  *) fail "unknown kind $kind" ;;
esac
echo "ok"
