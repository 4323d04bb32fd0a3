#!/usr/bin/env bash
# Several large files side by side, against a baseline build in the same
# interleaved rounds (bench/chains.py lists the settings). Builds this tree's
# quillcmd unless QUILLCMD is set, and the baseline's, from the commit
# QV_BENCH_BASELINE_ID [a9fabfb], into /var/tmp unless QV_BENCH_BASELINE is set.
# A quick trial: QV_BENCH_RUNS=1 QV_BENCH_CHAIN_MIB=64 bench/chains.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh" time util-linux e2fsprogs g++
if [ -z "${QUILLCMD:-}" ]; then
    "$root/scripts/build.sh" -DQV_SANITIZE=OFF >&2
fi
export QV_BENCH_BASELINE_ID=${QV_BENCH_BASELINE_ID:-a9fabfb}
if [ -z "${QV_BENCH_BASELINE:-}" ]; then
    place=/var/tmp/quillvane-baseline-$QV_BENCH_BASELINE_ID
    if [ ! -x "$place/build/src/cli/quillcmd" ]; then
        rm -rf "$place"
        mkdir -p "$place/src"
        git -C "$root" archive "$QV_BENCH_BASELINE_ID" | tar -x -C "$place/src"
        cmake -S "$place/src" -B "$place/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DQV_SANITIZE=OFF >/dev/null
        cmake --build "$place/build" --target quillcmd -j"$(nproc)" >&2
    fi
    export QV_BENCH_BASELINE=$place/build/src/cli/quillcmd
fi
exec python3 "$root/bench/chains.py"
