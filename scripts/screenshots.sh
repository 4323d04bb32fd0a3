#!/usr/bin/env bash
# Makes the pictures of the desktop program shown in the README: the real
# program in a private X server (Xvfb) under the openbox window manager, with
# settings of its own, captured with ImageMagick's import.
# Usage: scripts/screenshots.sh        writes docs/quilldesk.png
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" imagemagick
"$root/scripts/build.sh" >&2
mkdir -p "$root/docs"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QUILLDESK=$build/src/win/quilldesk DOCS=$root/docs QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME=$scratch/config TMP=$scratch XDG_RUNTIME_DIR=$scratch

xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
set -euo pipefail
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.1; done
"$QUILLDESK" &
app=$!
win=$(timeout 15 xdotool search --sync --onlyvisible --pid "$app" | tail -1)
xdotool windowactivate --sync "$win"
# A password in the first field shows its rating and opens the second one.
xdotool type --delay 30 "Quill & Vane 7"
sleep 0.5   # the last repaint
import -window "$win" -frame "$DOCS/quilldesk.png"
xdotool key Escape
wait "$app"
kill "$wm"
'
echo "docs/quilldesk.png"
