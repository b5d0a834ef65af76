#!/usr/bin/env bash
# The desktop program on a real X server (Xvfb): a first start with the
# simulator renders the main window into a PNG, ends and saves its settings.
set -euo pipefail
orb="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
xvfb-run -a -s "-screen 0 1280x800x24" "$orb" --home "$home" --screenshot "$home/main.png" --after-ms 1500
[[ "$(head -c 8 "$home/main.png" | od -An -tx1 | tr -d ' \n')" == "89504e470d0a1a0a" ]]
grep -q "^SessionCount=1" "$home/ORB_App.ini"
grep -q "^View_1_Id=3" "$home/ORB_App.ini"
