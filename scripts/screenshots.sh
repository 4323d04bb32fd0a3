#!/usr/bin/env bash
# Makes the pictures of the desktop program shown in the README: the real
# program in a private X server (Xvfb) under the openbox window manager, with
# settings of its own, captured with ImageMagick's import.
# Usage: scripts/screenshots.sh        writes docs/quilldesk.png and the six
#                                      pages of the settings, docs/settings-*.png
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
# Settings that show every control of the settings' pages in use, and a log
# where a desktop session usually has it.
mkdir -p "$XDG_CONFIG_HOME/Quillvane Solutions"
printf '[1.3]\ncheckWiping=true\ncheckFilterCompress=true\neditLogFilename=%s\n' \
    /run/user/1000/aeslog.txt >"$XDG_CONFIG_HOME/Quillvane Solutions/Quillvane Lite.ini"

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
# "&Settings..." from the menu, then each page in turn.
xdotool mousemove --window "$win" 30 20 click 3
sleep 0.5
xdotool key s
dialog=$(timeout 15 xdotool search --sync --onlyvisible --name "^Quillvane Lite Configuration$" | tail -1)
for page in file-handling searching file-logging encryption compression miscellaneous; do
    sleep 0.5
    import -window "$dialog" -frame "$DOCS/settings-$page.png"
    xdotool key ctrl+Tab
done
xdotool key Escape
sleep 0.3
xdotool windowactivate --sync "$win"
xdotool key Escape
wait "$app"
kill "$wm"
'
echo "docs/quilldesk.png docs/settings-*.png"
