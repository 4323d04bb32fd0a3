#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite.
# With QV_SANITIZE=1 it also builds and runs the unit tests and the desktop
# program's offscreen tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# in a build without ISA-L, so that zlib's CRC-32 (the fallback) is tested too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_DIR:-$root/build}

QV_BUILD_DIR=$build "$root/scripts/build.sh" -DQV_WERROR=ON -DQV_SANITIZE=OFF
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

if [ "${QV_SANITIZE:-0}" = 1 ]; then
    san=${build}-sanitize
    QV_BUILD_DIR=$san QV_BUILD_TYPE=Debug "$root/scripts/build.sh" -DQV_WERROR=ON -DQV_SANITIZE=ON \
        -DQV_ISAL=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir "$san" --output-on-failure -j"$(nproc)" -L 'unit|win'
fi
