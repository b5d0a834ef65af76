#!/bin/sh
# orb-cli config against the simulated counter: a read prints the record,
# a write changes it and the read after the write shows the change; values
# the dialog would refuse are refused with exit status 2 and nothing written.
set -u
cli=$1
home=$2
rm -rf "$home"
mkdir -p "$home"
out=$home/out.txt
err=$home/err.txt

fail() {
  echo "$*"
  echo "--- stdout"; cat "$out"
  echo "--- stderr"; cat "$err"
  exit 1
}

"$cli" --home "$home" config --open DemoData --read > "$out" 2> "$err" || fail "read failed"
grep -qx 'NickName=DemoData' "$out" || fail "no nick name"
grep -qx 'IPAddress=192.168.1.50' "$out" || fail "no address"
grep -qx 'Reading configuration successful' "$err" || fail "no success message"

"$cli" --home "$home" config --open DemoData --set NickName=lab-2 --set CANTxID=7FF --write --read \
  > "$out" 2> "$err" || fail "write failed"
[ "$(grep -c '^NickName=' "$out")" -eq 2 ] || fail "not read before and after the write"
tail -n 8 "$out" | grep -qx 'NickName=lab-2' || fail "the change is not read back"
tail -n 8 "$out" | grep -qx 'CANTxID=000007FF' || fail "the CAN id is not read back"
grep -qx 'Configuration changed sucessfully' "$err" || fail "no change message"

"$cli" --home "$home" config --open DemoData --set CANTxID=800 --set IPAddress=10.0.300.1 --write \
  > "$out" 2> "$err"
rc=$?
[ "$rc" -eq 2 ] || fail "exit status $rc for values out of range"
grep -qx 'orb-cli: Invalid input IP address: 10.0.300.1, Invalid input CAN Transmit ID: 800' "$err" \
  || fail "the checks are not reported together"
! grep -q 'Writing configuration' "$err" || fail "written despite the errors"

"$cli" --home "$home" config --open DemoData --set NickName=DemoData --write > "$out" 2> "$err" || fail "unchanged"
grep -qx 'Configuration already set; remain unchanged' "$err" || fail "an unchanged record was written"
exit 0
