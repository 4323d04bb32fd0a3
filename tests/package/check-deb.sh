#!/usr/bin/env bash
# Checks a package made by scripts/package.sh: its control fields, its exact file
# list, and that Depends names exactly the packages that hold the shared libraries
# its programs load. With --install (CI: needs root or sudo, and changes the
# system for a moment) it also installs the package with apt-get, runs
# /usr/bin/quillcmd, sees dpkg's triggers teach the system our file type, and
# removes the package again.
# Usage: tests/package/check-deb.sh [--install] <quillvane-lite_*.deb>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
install=0
if [ "${1:-}" = --install ]; then
    install=1
    shift
fi
deb=$(realpath "$1")
version=$(sed -n 's/^project(QuillvaneLite VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "check-deb: $*" >&2
    failures=$((failures + 1))
}

expect_field() {
    local actual
    actual=$(dpkg-deb -f "$deb" "$1")
    [ "$actual" = "$2" ] || fail "$1 is '$actual', expected '$2'"
}

# --- control fields ----------------------------------------------------------------------
expect_field Package quillvane-lite
expect_field Version "$version"
expect_field Architecture "$(dpkg --print-architecture)"
expect_field Section utils
expect_field Priority optional
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"
dpkg-deb -f "$deb" Description | sed -n 2p | grep -q . || fail "no long description"
if dpkg-deb -f "$deb" Description | awk 'length > 80 { found = 1 } END { exit !found }'; then
    fail "description lines longer than 80 characters"
fi

# --- the files, exactly -------------------------------------------------------------------
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort >"$work/files"
{
    echo ./usr/bin/quillcmd
    echo ./usr/share/bash-completion/completions/quillcmd
    echo ./usr/share/doc/quillvane-lite/README.md
    echo ./usr/share/doc/quillvane-lite/LICENSE
    echo ./usr/share/doc/quillvane-lite/copyright
    echo ./usr/share/man/man1/quillcmd.1.gz
    # The desktop program comes with its manual page, completion, desktop entry,
    # icons, file type, AppStream metadata and file-manager actions (no caches:
    # dpkg's triggers build those on the system).
    if grep -qx ./usr/bin/quilldesk "$work/files"; then
        echo ./usr/bin/quilldesk
        echo ./usr/share/applications/quillvane-lite.desktop
        echo ./usr/share/bash-completion/completions/quilldesk
        echo ./usr/share/man/man1/quilldesk.1.gz
        echo ./usr/share/icons/hicolor/scalable/apps/quillvane-lite.svg
        echo ./usr/share/icons/hicolor/scalable/mimetypes/application-x-quillvane-encrypted.svg
        echo ./usr/share/mime/packages/quillvane-lite.xml
        echo ./usr/share/metainfo/org.example.quillvane.QuillvaneLite.metainfo.xml
        echo ./usr/share/kio/servicemenus/quillvane-lite-encrypt.desktop
        echo ./usr/share/kio/servicemenus/quillvane-lite-decrypt.desktop
        echo ./usr/share/nemo/actions/quillvane-lite-encrypt.nemo_action
        echo ./usr/share/nemo/actions/quillvane-lite-decrypt.nemo_action
    fi
} | sort >"$work/expected"
diff -u "$work/expected" "$work/files" >&2 || fail "file list differs (- expected, + packaged)"

# --- Depends: the packages of the libraries the programs load, no more, no less ------------
dpkg-deb -x "$deb" "$work/tree"
: >"$work/owners"
for program in "$work"/tree/usr/bin/*; do
    for soname in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        # Where the loader finds it, as it would for the installed program. The
        # loader itself (a program may name it when it uses the loader's own
        # symbols) is listed by its path alone. awk reads all of ldd's output:
        # leaving early would end ldd with SIGPIPE, and pipefail this script.
        path=$(ldd "$program" | awk -v name="$soname" '
            found == "" && $1 == name && $2 == "=>" { found = $3 }
            found == "" && substr($1, length($1) - length(name)) == "/" name { found = $1 }
            END { print found }')
        [ -n "$path" ] || { fail "$soname of $(basename "$program") not found"; continue; }
        # Libraries are registered under /lib or /usr/lib; the loader may name either.
        owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "${path#/usr}" 2>/dev/null ||
            dpkg -S "/usr$path" 2>/dev/null || true)
        [ -n "$owner" ] || { fail "no package holds $path ($soname)"; continue; }
        echo "${owner%%:*}" >>"$work/owners"
    done
done
sort -u "$work/owners" >"$work/owners.sorted"
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/[[:space:]]//g; /^$/d' | sort -u \
    >"$work/depends"
diff -u "$work/owners.sorted" "$work/depends" >&2 ||
    fail "Depends differs from the libraries' packages (- needed, + Depends)"

# --- installed with apt-get, run, removed ---------------------------------------------------
if [ "$install" = 1 ]; then
    sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if dpkg-query -W -f='${Status}' quillvane-lite 2>/dev/null | grep -q "install ok installed"; then
        fail "quillvane-lite is installed already: not touching it"
    else
        trap '$sudo apt-get remove -y -qq quillvane-lite >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
            { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
        shown=$(/usr/bin/quillcmd --version 2>&1) || fail "/usr/bin/quillcmd --version failed"
        [ "$shown" = "quillcmd (Quillvane Lite) $version" ] ||
            fail "/usr/bin/quillcmd --version printed '$shown'"
        [ -f /usr/share/man/man1/quillcmd.1.gz ] || fail "manual page not installed"
        # shared-mime-info's and desktop-file-utils' triggers refresh the system's
        # databases: an encrypted file is ours by its name, and quilldesk opens it.
        head -c 100 /dev/zero >"$work/x"
        /usr/bin/quillcmd e -p pw -q -lx "$work/x" || fail "quillcmd could not encrypt"
        file_type() { gio info -a standard::content-type "$1" | sed -n 's/.*content-type: //p'; }
        desktop_has_package=0
        [ -f /usr/bin/quilldesk ] && desktop_has_package=1
        if [ "$desktop_has_package" = 1 ]; then
            [ "$(file_type "$work/x.aes")" = application/x-quillvane-encrypted ] ||
                fail "the system does not know our file type after the installation"
            grep -qx 'application/x-quillvane-encrypted=quillvane-lite.desktop;' \
                /usr/share/applications/mimeinfo.cache ||
                fail "the desktop database does not name quilldesk for our file type"
        fi
        DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq quillvane-lite \
            >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get remove failed"; }
        [ ! -e /usr/bin/quillcmd ] || fail "/usr/bin/quillcmd is still there after the removal"
        if [ "$desktop_has_package" = 1 ]; then
            [ "$(file_type "$work/x.aes")" != application/x-quillvane-encrypted ] ||
                fail "the system still knows our file type after the removal"
        fi
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "check-deb: $failures check(s) failed for $deb" >&2
    exit 1
fi
echo "check-deb: $(basename "$deb") is sound$([ "$install" = 1 ] && echo ", installs, runs and goes")."
