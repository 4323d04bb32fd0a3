#!/usr/bin/env bash
# Builds the Debian package with CPack: a release build of the programs, without
# the tests, in build-package/ (or $QV_PACKAGE_BUILD_DIR), installed under /usr.
# Prints the path of quillvane-lite_<version>_<architecture>.deb on standard
# output; the build is shown only when it fails.
# Check the package with: tests/package/check-deb.sh [--install] <path>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_PACKAGE_BUILD_DIR:-$root/build-package}

# dpkg-shlibdeps (dpkg-dev) computes Depends; CPack finds the programs with file.
"$root/scripts/install-deps.sh" dpkg-dev file >&2

log=$(mktemp)
trap 'rm -f "$log"' EXIT
rm -f "$build"/quillvane-lite_*.deb
if ! {
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_INSTALL_PREFIX=/usr &&
        cmake --build "$build" -j2 &&
        (cd "$build" && cpack -G DEB)
} >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
ls "$build"/quillvane-lite_*.deb
