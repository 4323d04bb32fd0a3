#!/usr/bin/env bash
# Makes the pictures of the desktop program shown in the README: the real
# program in a private X server (Xvfb) under the openbox window manager, with
# settings of its own, captured with ImageMagick's import.
# Usage: scripts/screenshots.sh        writes docs/quilldesk.png and
#                                      docs/quilldesk-progress.png
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" imagemagick
"$root/scripts/build.sh" >&2
mkdir -p "$root/docs"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QUILLDESK=$build/src/win/quilldesk DOCS=$root/docs QT_QPA_PLATFORM=xcb
export DRAG_SOURCE=$build/tests/win/drag_source SCRATCH=$scratch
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

# A drop in the middle of its run: two photos done, a large video under way.
# The files come from our drag source, as from a file manager.
photos="$SCRATCH/Holiday photos"
mkdir -p "$photos"
head -c 300000 /dev/urandom >"$photos/beach.jpg"
head -c 200000 /dev/urandom >"$photos/sunset.jpg"
truncate -s 3G "$photos/family video.mp4"
printf "[1.3]\ncheckLogOpenOnError=false\n" >"$XDG_CONFIG_HOME/Quillvane Solutions/Quillvane Lite.ini"
"$QUILLDESK" &
app=$!
win=$(timeout 15 xdotool search --sync --onlyvisible --pid "$app" | tail -1)
xdotool windowactivate --sync "$win"
xdotool type --delay 30 "Quill & Vane 7"
xdotool key Tab
xdotool type --delay 30 "Quill & Vane 7"
"$DRAG_SOURCE" "$photos/beach.jpg" "$photos/sunset.jpg" "$photos/family video.mp4" >/dev/null &
source=$!
swin=$(timeout 15 xdotool search --sync --onlyvisible --pid "$source" | tail -1)
xdotool windowmove --sync "$swin" 800 300
xdotool windowmove --sync "$win" 300 200
eval "$(xdotool getwindowgeometry --shell "$swin")"; x0=$((X + WIDTH / 2)); y0=$((Y + HEIGHT / 2))
eval "$(xdotool getwindowgeometry --shell "$win")"; x1=$((X + WIDTH / 2)); y1=$((Y + HEIGHT / 2))
xdotool mousemove --sync $x0 $y0 mousedown 1
for i in $(seq 1 20); do
    xdotool mousemove --sync $((x0 + (x1 - x0) * i / 20)) $((y0 + (y1 - y0) * i / 20))
done
xdotool mousemove --sync $((x1 + 1)) $((y1 + 1)) mouseup 1
progress=$(timeout 30 xdotool search --sync --onlyvisible --name "^Progress 66%" | tail -1)
sleep 6     # the video long enough under way for its own bar
import -window "$progress" -frame "$DOCS/quilldesk-progress.png"
kill "$app" "$source"
wait "$app" "$source" || true
kill "$wm"
'
echo "docs/quilldesk.png"
echo "docs/quilldesk-progress.png"
