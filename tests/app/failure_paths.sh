#!/bin/sh
# orb-cli when things go wrong, as a user meets it: each case is one ctest
# test (failure_paths.sh CLI HOME CASE). A case exits non-zero with a reason.
set -u
cli=$1
home=$2
case_name=$3
rm -rf "$home"
mkdir -p "$home"
H=$home/H
out=$home/out.txt
err=$home/err.txt

fail() {
  echo "$case_name: $*"
  echo "--- stdout"; cat "$out" 2>/dev/null
  echo "--- stderr"; cat "$err" 2>/dev/null
  exit 1
}

# Runs orb-cli with the output in $out and $err; the exit status in $rc.
cli() {
  "$cli" "$@" > "$out" 2> "$err"
  rc=$?
}

expect_rc() {
  [ "$rc" -eq "$1" ] || fail "exit status $rc, expected $1"
}

expect_in() {
  grep -qF -- "$2" "$1" || fail "no '$2' in $1"
}

# Starts a run in the background and waits until its source is connected.
start_run() {
  "$cli" --home "$H" run "$@" > "$home/bg.txt" 2>&1 &
  bg=$!
  tries=0
  until grep -q "Connected to" "$home/bg.txt" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -gt 600 ] && { kill -9 $bg; fail "the run did not start"; }
    sleep 0.1
  done
}

# A simulator recording of two seconds at 10 ms, made by the program itself.
record() {
  cli --home "$home/rec" run --rate 10 --record --seconds 2 --quiet
  expect_rc 0
  recording=$(ls "$home"/rec/*_QM_ReportData.txt) || fail "no recording"
}

case "$case_name" in
  bad_settings_value_saves_nothing)
    cli --home "$H" run --seconds 1 --log "$H/meas/PF.txt" --save
    expect_rc 0
    # An e-mail rule for every error of session A, kept by a run.
    sed -i 's/^Notification_Count=.*/Notification_Count=1/' "$H/ORB_App.ini"
    printf 'Notification_1=True, Always, 0, 0, lab@example.org, ORB, ErrorWarning\nNotification_1_Codes=-1\n' \
      >> "$H/ORB_App.ini"
    cli --home "$H" run --seconds 1
    expect_rc 0
    expect_in "$H/ORB_App.ini" "Notification_1_Codes=-1"
    cp "$H/ORB_App.ini" "$home/good.ini"
    for damage in SessionCount=two SessionCount=300 SessionCount=2147483647 \
      Log_DefsCount=1000000 Log_1_Count=-3 Log_1_Simple1_SessionIndex=A \
      Notification_Count=abc Notification_Count=10001 Notification_Count=-1 \
      Notification_1=garbage "Notification_1=True, Always, 0, 0, a@b, S, Nonsense" \
      Notification_1_Codes=-1,x Notification_1_LinesCount=z; do
      key=${damage%%=*}
      grep -q "^$key=" "$home/good.ini" || fail "no key $key to damage"
      sed "s/^$key=.*/$damage/" "$home/good.ini" > "$H/ORB_App.ini"
      grep -qx "$damage" "$H/ORB_App.ini" || fail "no key $key to damage"
      cp "$H/ORB_App.ini" "$home/damaged.ini"
      cli --home "$H" run --seconds 1
      expect_rc 1
      expect_in "$err" "orb-cli: $H/ORB_App.ini: $key: '${damage#*=}'"
      cmp -s "$H/ORB_App.ini" "$home/damaged.ini" || fail "$damage: the settings file changed"
    done
    ;;
  unwritable_log_file_is_reported)
    : > "$home/plain"
    cli --home "$H" run --seconds 8 --log "$home/plain/x.txt"
    expect_rc 4
    expect_in "$out" "ERR     Log not written: cannot create $home/plain/x_"
    [ "$(grep -c 'Log not written' "$out")" -eq 1 ] || fail "reported more than once"
    expect_in "$err" " lost"
    ;;
  full_disk_exit_4)
    cli --home "$H" info
    expect_rc 0
    cp "$H/ORB_App.ini" "$home/before.ini"
    # No file may grow, the output goes through a pipe.
    (trap '' XFSZ; ulimit -f 0; "$cli" --home "$H" run --seconds 5 --log "$H/meas/x.txt" 2>&1
      echo "exit status $?") | cat > "$out"
    cp "$out" "$err"
    expect_in "$out" "exit status 4"
    expect_in "$out" "Log not written: cannot write $H/meas/x_"
    expect_in "$err" "the settings could not be saved"
    cmp -s "$H/ORB_App.ini" "$home/before.ini" || fail "the settings file changed"
    ;;
  hangup_saves_the_settings)
    start_run
    kill -HUP $bg
    wait $bg
    rc=$?
    expect_rc 0
    expect_in "$H/ORB_App.ini" "Session_0_OpenString=DemoData"
    ;;
  closed_pipe_ends_printing_not_the_run)
    { "$cli" --home "$H" run --seconds 3 2> "$err"; echo $? > "$home/rc"; } | head -n 1 > "$out"
    rc=$(cat "$home/rc")
    expect_rc 0
    expect_in "$H/ORB_App.ini" "Session_0_OpenString=DemoData"
    [ -s "$H/ORB_DebugConf.ini" ] || fail "empty debug configuration"
    ;;
  second_instance_is_refused)
    start_run
    for command in info run; do
      cli --home "$H" $command
      expect_rc 1
      expect_in "$err" "orb-cli: the program folder $H is in use by process $bg ("
    done
    kill -TERM $bg
    wait $bg
    ;;
  program_folder_not_usable)
    : > "$home/file"
    printf '7015; 1\r\n' > "$home/r_QM_ReportData.txt"
    for command in info run "decode $home/r_QM_ReportData.txt"; do
      cli --home "$home/file" $command
      expect_rc 1
      expect_in "$err" "orb-cli: cannot use $home/file as the program folder: "
    done
    ;;
  settings_file_not_a_file)
    for kind in FIFO folder; do
      rm -rf "$H"
      mkdir -p "$H"
      if [ $kind = FIFO ]; then mkfifo "$H/ORB_App.ini"; else mkdir "$H/ORB_App.ini"; fi
      for command in info run; do
        cli --home "$H" $command
        expect_rc 1
        expect_in "$err" "cannot read $H/ORB_App.ini: it is a $kind, not a regular file"
      done
    done
    ;;
  open_and_log_are_for_this_run)
    for n in 1 2 3; do
      cli --home "$H" run --open DemoData --seconds 1 --log "$H/meas/o.txt"
      expect_rc 0
    done
    expect_in "$H/ORB_App.ini" "SessionCount=-1"
    expect_in "$H/ORB_App.ini" "Log_DefsCount=0"
    expect_in "$H/ORB_App.ini" "INI_Version=6"
    cli --home "$H" run --open DemoData --seconds 1 --log "$H/meas/o.txt" --save
    expect_rc 0
    expect_in "$H/ORB_App.ini" "SessionCount=1"
    expect_in "$H/ORB_App.ini" "Log_1_FileName=$H/meas/o.txt"
    ;;
  replay_ends_when_the_file_ends)
    record
    cli --home "$H" run --open "$recording" --log "$H/out.txt"
    expect_rc 0
    expect_in "$err" "orb-cli run: every source has ended; "
    # A loaded machine records fewer reports in its two seconds: the log is
    # measured against the recording's own count of data reports.
    reports=$(grep -c '^7100' "$recording")
    [ "$reports" -ge 20 ] || fail "only $reports data reports recorded"
    [ "$(cat "$H"/out_*.txt | grep -vc '^#')" -ge $((reports - 2)) ] || fail "too few log lines for $reports reports"
    ;;
  *)
    echo "no case $case_name"
    exit 2
    ;;
esac
