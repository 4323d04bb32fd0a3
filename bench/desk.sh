#!/usr/bin/env bash
# quilldesk beside quillcmd: drop to summary against the console run on the
# same data, and the longest gap of the window's event loop (bench/desk.py
# says what it measures and which settings it reads). Installs what it needs,
# builds (RelWithDebInfo), runs under Xvfb and prints a Markdown table.
# A quick trial: QV_DESK_RUNS=1 QV_DESK_BIG_MIB=64 QV_DESK_SMALL_FILES=200 bench/desk.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" time
QV_BUILD_DIR=$build "$root/scripts/build.sh" -DQV_SANITIZE=OFF >&2
export QUILLCMD=$build/src/cli/quillcmd DESK_BENCH=$build/bench/desk_bench
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp -noreset" python3 "$root/bench/desk.py"
