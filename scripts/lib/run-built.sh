#!/usr/bin/env bash
# Usage: scripts/lib/run-built.sh TARGET PROGRAM-PATH-IN-BUILD [ARGUMENT ...]
# Builds just one program of the project in build/ (or $QV_BUILD_DIR), configuring
# that folder first when it is new, and runs the program with the arguments.
# Nothing of the build is shown unless it fails: then its whole output is, on
# standard error, and the script ends with the build's status.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QV_BUILD_DIR:-$root/build}
target=$1
program=$2
shift 2

# Standard output belongs to the program alone.
"$root/scripts/install-deps.sh" >&2

log=$(mktemp)
status=0
{
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${QV_BUILD_TYPE:-RelWithDebInfo}
    fi
    cmake --build "$build" --target "$target" -j2
} >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    rm -f "$log"
    exit "$status"
fi
rm -f "$log"
exec "$build/$program" "$@"
