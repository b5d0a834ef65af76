#!/usr/bin/env bash
# Writes PNGs of the desktop program's windows into a folder (default
# docs/images): the main window with two simulated counters, their text
# views and information windows, the message window and the status bar, a
# demo sensor's text and graphic views, single and double graphic views with a
# persistence envelope, a counter beside a sensor in one graphic view, an
# Allan view, the LTV text view and the graphic view of LTV differences, the raw data and digital inputs views, the
# nominal frequencies dialog, the first start in an empty program folder, and
# the dialogs (each page of the connection dialog, the address selection, the
# LTV calibration, high-resolution and virtual channel dialogs, the Allan
# decay, the new digital inputs window, a sensor graph's centre, the
# memory state window, the message window with its buttons, the pop-up
# message, the notification, mail-server, clock-warning and sensor-warning
# dialogs, "Config Device" of a ColdFire and of an ESP counter, the remote
# login). Runs under Xvfb when there is no display.
# ORB_BUILD names the build folder (default build/release, built when the
# program is missing there).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
out="$(realpath -m "${1:-docs/images}")"
build="${ORB_BUILD:-build/release}"
orb="$build/src/app/orb"
gallery="$build/tests/ui/orb_gallery"
if [ ! -x "$orb" ] || [ ! -x "$gallery" ]; then
  cmake --preset release > /dev/null
  cmake --build --preset release --target orb orb_gallery
fi
mkdir -p "$out"

run() {
  if [ -n "${DISPLAY:-}" ]; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1280x800x24" "$@"
  fi
}

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

# Two simulated counters, a text view and an information window of each,
# the message window.
mkdir -p "$home/two"
cat > "$home/two/ORB_App.ini" <<'INI'
INI_Version=6
Main_Left=0
Main_Top=0
Main_Width=1180
Main_Height=720
SessionCount=2
Session_0_SessionType=0
Session_0_OpenString=DemoData
Session_0_ConnectionType=8
Session_0_FriendlyName=Lab
Session_0_Color=16776960
Session_1_SessionType=0
Session_1_OpenString=DemoData
Session_1_ConnectionType=8
Session_1_FriendlyName=Roof
Session_1_Color=16711935
ChildCount=2
View_1_Id=3
View_1_Session=0
View_1_Left=0
View_1_Top=0
View_1_Width=760
View_1_Height=250
View_1_Columns=101100
View_2_Id=3
View_2_Session=1
View_2_Left=190
View_2_Top=262
View_2_Width=560
View_2_Height=190
View_2_BottomVis=True
View_2_Columns=001000
ViewMessage_Left=0
ViewMessage_Top=490
ViewMessage_Width=760
ViewMessage_Height=175
Info_0_Left=770
Info_0_Top=0
Info_1_Left=975
Info_1_Top=0
INI
run "$orb" --home "$home/two" --screenshot "$out/main-window.png" --after-ms 7000
# A demo sensor with its text view.
mkdir -p "$home/sensor"
cat > "$home/sensor/ORB_App.ini" <<'INI'
INI_Version=6
Main_Left=0
Main_Top=0
Main_Width=760
Main_Height=520
SessionCount=1
Session_0_SessionType=1
Session_0_OpenString=DemoSensor
Session_0_ConnectionType=8
Session_0_FriendlyName=Demo Sensor
Session_0_Color=255
ChildCount=1
View_1_Id=7
View_1_Session=0
View_1_Left=0
View_1_Top=0
View_1_Width=420
View_1_Height=300
ViewMessage_Left=0
ViewMessage_Top=310
ViewMessage_Width=740
ViewMessage_Height=140
INI
run "$orb" --home "$home/sensor" --screenshot "$out/sensor-text-view.png" --after-ms 5000
# Settings lines of the views' pictures: the main window, a fast demo
# counter (report every 10 ms), a view's kind, session and place.
main_lines() { printf 'INI_Version=6\nMain_Left=0\nMain_Top=0\nMain_Width=%s\nMain_Height=%s\n' "$1" "$2"; }
demo_counter() {
  printf 'Session_%s_SessionType=0\nSession_%s_OpenString=DemoData\nSession_%s_ConnectionType=8\n' "$1" "$1" "$1"
  printf 'Session_%s_FriendlyName=%s\nSession_%s_Color=%s\nSession_%s_DemoRate=3\n' "$1" "$2" "$1" "$3" "$1"
}
# A demo sensor session: index, sampling interval in ms.
demo_sensor() {
  printf 'Session_%s_SessionType=1\nSession_%s_OpenString=DemoSensor\nSession_%s_ConnectionType=8\n' "$1" "$1" "$1"
  printf 'Session_%s_FriendlyName=Demo Sensor\nSession_%s_Color=255\nSession_%s_Interval=%s\n' "$1" "$1" "$1" "$2"
}
view_lines() {
  printf 'View_%s_Id=%s\nView_%s_Session=%s\nView_%s_Left=%s\nView_%s_Top=%s\n' "$1" "$2" "$1" "$3" "$1" "$4" "$1" "$5"
  printf 'View_%s_Width=%s\nView_%s_Height=%s\n' "$1" "$6" "$1" "$7"
}
# A session's information window at a place, with mode and interval only.
info_at() {
  printf 'Info_%s_Left=%s\nInfo_%s_Top=%s\n' "$1" "$2" "$1" "$3"
  for panel in 3 4 5 6 7; do printf 'Info_%s_Panel_%s=False\n' "$1" "$panel"; done
}
messages_at() { printf 'ViewMessage_Left=0\nViewMessage_Top=%s\nViewMessage_Width=%s\nViewMessage_Height=60\n' "$1" "$2"; }

# Graphic views of two fast demo counters: one session with the persistence
# envelope of two channels, and both sessions side by side.
mkdir -p "$home/graphic"
{
  main_lines 1180 760
  echo SessionCount=2
  demo_counter 0 Lab 16776960
  demo_counter 1 Roof 16711935
  echo ChildCount=2
  view_lines 1 1 0 0 0 930 330
  printf 'View_1_GraphicMode1=1\nView_1_RangeChannels1=1\nView_1_Scale_1_1=1, -2, 0, 0\n'
  echo View_1_Channel1_Persist=110000000000000000000000
  view_lines 2 1 0 0 335 930 330
  printf 'View_2_SecondSession=1\nView_2_GraphicMode1=1\nView_2_GraphicMode2=1\n'
  printf 'View_2_RangeChannels1=1\nView_2_Scale_1_1=1, -2, 0, 0\nView_2_RangeChannels2=1\nView_2_Scale_2_1=1, -2, 0, 0\n'
  messages_at 670 1170
  info_at 0 935 0
  info_at 1 935 335
} > "$home/graphic/ORB_App.ini"
run "$orb" --home "$home/graphic" --screenshot "$out/graphic-views.png" --after-ms 12000
# The Allan deviation of a fast demo counter, with min/max bands.
mkdir -p "$home/allan"
{
  main_lines 1110 620
  echo SessionCount=1
  demo_counter 0 Lab 16776960
  echo ChildCount=1
  view_lines 1 2 0 0 0 880 480
  printf 'View_1_AllanMode=0\nView_1_Channel1_Persist=111100000000000000000000\n'
  messages_at 490 880
  info_at 0 890 0
} > "$home/allan/ORB_App.ini"
run "$orb" --home "$home/allan" --screenshot "$out/allan-view.png" --after-ms 12000
# The LTV text view of a demo counter and its graphic view of the LTV
# differences.
mkdir -p "$home/ltv"
{
  main_lines 1110 680
  echo SessionCount=1
  demo_counter 0 Lab 16776960
  echo ChildCount=2
  view_lines 1 6 0 0 0 420 200
  echo 'View_1_Columns=1, 1, 0, 0, '
  view_lines 2 1 0 0 205 690 340
  printf 'View_2_GraphicMode1=5\nView_2_RangeChannels1=1\nView_2_Scale_1_1=2, -6, 0, 0\n'
  echo View_2_Channel1_=111000000000000000000000
  messages_at 550 880
} > "$home/ltv/ORB_App.ini"
run "$orb" --home "$home/ltv" --screenshot "$out/ltv-views.png" --after-ms 15000
# The graphic view of a demo sensor sampling every 100 ms, its humidities
# shown.
mkdir -p "$home/sensorgraph"
{
  main_lines 1010 500
  echo SessionCount=1
  demo_sensor 0 100
  echo ChildCount=1
  view_lines 1 1 0 0 0 760 380
  printf 'View_1_GraphicMode1=3\nView_1_Channel1_=000101000000000000000000\nView_1_Selected1=4\n'
  messages_at 385 1000
  printf 'Info_0_Left=770\nInfo_0_Top=0\n'
} > "$home/sensorgraph/ORB_App.ini"
run "$orb" --home "$home/sensorgraph" --screenshot "$out/sensor-graphic.png" --after-ms 8000
# A fast demo counter's frequency offsets beside a demo sensor's humidities
# in one double graphic.
mkdir -p "$home/countersensor"
{
  main_lines 1180 500
  echo SessionCount=2
  demo_counter 0 Lab 16776960
  demo_sensor 1 100
  echo ChildCount=1
  view_lines 1 1 0 0 0 900 380
  printf 'View_1_SecondSession=1\nView_1_GraphicMode1=1\nView_1_GraphicMode2=3\n'
  printf 'View_1_RangeChannels1=1\nView_1_Scale_1_1=1, -2, 0, 0\n'
  printf 'View_1_RangeChannels2=6\nView_1_Scale_2_4=2, 0, 48, 0\nView_1_Scale_2_6=2, 0, 48, 0\n'
  printf 'View_1_Channel2_=000101000000000000000000\nView_1_Selected2=4\n'
  messages_at 385 1170
  info_at 0 905 0
  printf 'Info_1_Left=905\nInfo_1_Top=200\n'
} > "$home/countersensor/ORB_App.ini"
run "$orb" --home "$home/countersensor" --screenshot "$out/counter-sensor-graphic.png" --after-ms 8000
# The raw data and digital inputs views of a demo counter.
mkdir -p "$home/small"
{
  main_lines 1110 560
  echo SessionCount=1
  demo_counter 0 Lab 16776960
  echo ChildCount=2
  view_lines 1 4 0 0 0 330 200
  view_lines 2 9 0 340 0 540 200
  messages_at 420 880
  info_at 0 890 0
} > "$home/small/ORB_App.ini"
run "$orb" --home "$home/small" --screenshot "$out/raw-and-digital-inputs.png" --after-ms 6000
mkdir -p "$home/first"
run "$orb" --home "$home/first" --screenshot "$out/first-start.png" --after-ms 6000
run "$gallery" "$out"
echo "screenshots in $out"
