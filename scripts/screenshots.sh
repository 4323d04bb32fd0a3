#!/usr/bin/env bash
# Makes the pictures of the desktop program shown in the README: the real
# program in a private X server (Xvfb) under the openbox window manager, with
# settings of its own, captured with ImageMagick's import. The About dialog
# asks a small update server of this script's own on 127.0.0.1.
# Usage: scripts/screenshots.sh        writes docs/quilldesk.png, the six pages
#                                      of the settings (docs/settings-*.png),
#                                      docs/about.png, docs/quilldesk-waiting.png,
#                                      docs/quilldesk-no-log.png (Open log file
#                                      before any log), docs/quilldesk-summary.png
#                                      (failures in the details) and
#                                      docs/quilldesk-progress.png
#        scripts/screenshots.sh --scale 2  the same at 200% (QT_SCALE_FACTOR),
#                                      into docs/2x/, to look at the layout on
#                                      a high-density screen
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_DIR:-$root/build}
scale=1
if [ $# -gt 0 ]; then
    [ $# -eq 2 ] && [ "$1" = --scale ] && [[ $2 =~ ^[1-4]$ ]] ||
        { echo "usage: scripts/screenshots.sh [--scale 1..4]" >&2; exit 2; }
    scale=$2
fi
docs=$root/docs
screen=1280x800
if [ "$scale" != 1 ]; then
    docs=$root/docs/${scale}x
    screen=$((1280 * scale))x$((800 * scale))
    export QT_SCALE_FACTOR=$scale
fi
"$root/scripts/install-deps.sh" imagemagick
"$root/scripts/build.sh" >&2
mkdir -p "$docs"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QUILLDESK=$build/src/win/quilldesk DOCS=$docs QT_QPA_PLATFORM=xcb
export DRAG_SOURCE=$build/tests/win/drag_source SCRATCH=$scratch
export XDG_CONFIG_HOME=$scratch/config TMP=$scratch XDG_RUNTIME_DIR=$scratch
# Settings that show every control of the settings' pages in use, and a log
# where a desktop session usually has it.
mkdir -p "$XDG_CONFIG_HOME/Quillvane Solutions"
printf '[1.3]\ncheckWiping=true\ncheckFilterCompress=true\neditLogFilename=%s\n' \
    /run/user/1000/aeslog.txt >"$XDG_CONFIG_HOME/Quillvane Solutions/Quillvane Lite.ini"

# The update server: one answer, "this version is the latest", then it ends
# (or after a minute without a caller).
python3 - "$scratch/port" <<'PYTHON' &
import socket, sys
server = socket.create_server(("127.0.0.1", 0))
server.settimeout(60)
with open(sys.argv[1] + ".new", "w") as f:
    f.write(str(server.getsockname()[1]))
import os; os.rename(sys.argv[1] + ".new", sys.argv[1])
try:
    client, _ = server.accept()
except socket.timeout:
    sys.exit(1)
client.settimeout(10)
request = b""
while b"\r\n\r\n" not in request:
    request += client.recv(512) or b"\r\n\r\n"
body = b"<version>1.3.112</version>\n"
client.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
               b"Connection: close\r\n\r\n%s" % (len(body), body))
client.close()
PYTHON
server=$!
until [ -s "$scratch/port" ]; do sleep 0.1; done
printf 'updateHost=127.0.0.1\nupdatePort=%s\n' "$(cat "$scratch/port")" \
    >>"$XDG_CONFIG_HOME/Quillvane Solutions/Quillvane Lite.ini"
export SERVER=$server

xvfb-run -a -s "-screen 0 ${screen}x24 -nolisten tcp -noreset" bash -c '
set -euo pipefail
# Starts quilldesk with the arguments given ($app, its window $win) and types
# the password into both fields.
start_with_passwords() {
    "$QUILLDESK" "$@" &
    app=$!
    win=$(timeout 15 xdotool search --sync --onlyvisible --pid "$app" | tail -1)
    xdotool windowactivate --sync "$win"
    xdotool type --delay 30 "Quill & Vane 7"
    xdotool key Tab
    xdotool type --delay 30 "Quill & Vane 7"
}
# The newest visible window whose name matches $1 (and that is not $2), once
# there is one: asked again when a search meets a window closing under it.
visible_window() {
    local found
    for _ in $(seq 300); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "${2:-}" |
            tail -1) || true
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.1
    done
    echo "no window $1" >&2
    return 1
}
# openbox runs its startup command once it manages windows.
ready=$(mktemp -u)
openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
wm=$!
until [ -e "$ready" ]; do sleep 0.1; done
rm -f "$ready"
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
# The About dialog, once its update check has had its answer.
xdotool mousemove --window "$win" 40 20 click 3
sleep 0.5   # the menu
xdotool key a
about=$(timeout 15 xdotool search --sync --onlyvisible --name "^About Quillvane Lite$" | tail -1)
timeout 15 tail --pid "$SERVER" -f /dev/null
sleep 0.5   # the last repaint
import -window "$about" -frame "$DOCS/about.png"
xdotool key Escape   # the About dialog has the focus
for _ in $(seq 50); do
    xdotool search --onlyvisible --name "^About Quillvane Lite$" >/dev/null || break
    sleep 0.1
done
xdotool key Escape
wait "$app"

# Three encrypted files opened from a file manager, waiting for the password.
photos="$SCRATCH/Holiday photos"
mkdir -p "$photos"
for name in beach.jpg sunset.jpg "family video.mp4"; do
    head -c 1000 /dev/urandom >"$photos/$name.aes"
done
start_with_passwords --decrypt "$photos"/*.aes
sleep 0.5   # the last repaint
import -window "$win" -frame "$DOCS/quilldesk-waiting.png"
xdotool key Escape
wait "$app"
rm "$photos"/*.aes

# Two photos encrypted under another password (files of the size of ours),
# and a video: "Open log file" before any run says there is no log yet; the
# run leaves the photos as they were and its summary lists them in its
# details.
printf "[1.3]\ncheckLogOpenOnError=false\neditLogFilename=%s\n" "$photos/aeslog.txt" \
    >"$XDG_CONFIG_HOME/Quillvane Solutions/Quillvane Lite.ini"
for name in beach.jpg sunset.jpg; do
    head -c $((1088 + 16 * 20000)) /dev/urandom >"$photos/$name.aes"
done
head -c 200000 /dev/urandom >"$photos/family video.mp4"
start_with_passwords --automatic "$photos"/*
xdotool mousemove --window "$win" 40 20 click 3
sleep 0.5   # the menu
xdotool key o
nolog=$(visible_window "^Quillvane Lite$" "$win")   # the title of the window
sleep 0.5   # the last repaint
import -window "$nolog" -frame "$DOCS/quilldesk-no-log.png"
xdotool key Return
xdotool windowactivate --sync "$win" key Return
summary=$(visible_window "^REPORT SUMMARY$")
# The focus on OK; Shift+Tab goes back round to "Show Details...".
xdotool windowactivate --sync "$summary" key shift+Tab space
sleep 0.5   # the field of the details
import -window "$summary" -frame "$DOCS/quilldesk-summary.png"
xdotool key Escape
for _ in $(seq 50); do
    xdotool search --onlyvisible --name "^REPORT SUMMARY$" >/dev/null || break
    sleep 0.1
done
xdotool windowactivate --sync "$win" key Escape
wait "$app"
rm -f "$photos"/*

# A drop in the middle of its run: two photos done, a large video under way.
# The files come from our drag source, as from a file manager.
head -c 300000 /dev/urandom >"$photos/beach.jpg"
head -c 200000 /dev/urandom >"$photos/sunset.jpg"
truncate -s 3G "$photos/family video.mp4"
printf "[1.3]\ncheckLogOpenOnError=false\n" >"$XDG_CONFIG_HOME/Quillvane Solutions/Quillvane Lite.ini"
start_with_passwords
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
# The bar follows the bytes: past the photos once the video is under way.
progress=$(visible_window "^Progress [1-9][0-9]?%")
sleep 3     # the video long enough under way for its own bar (2 s), not done
import -window "$progress" -frame "$DOCS/quilldesk-progress.png"
kill "$app" "$source"
wait "$app" "$source" || true
kill "$wm"
'
wait "$server" || true
shown=${docs#"$root"/}
echo "$shown/quilldesk.png $shown/settings-*.png $shown/about.png" \
    "$shown/quilldesk-waiting.png $shown/quilldesk-no-log.png $shown/quilldesk-summary.png" \
    "$shown/quilldesk-progress.png"
