#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when some are missing.
# Usage: scripts/install-deps.sh [extra-package ...]
set -euo pipefail

# The desktop's databases and openers check the installed file type, entry and
# metadata: shared-mime-info, desktop-file-utils, libglib2.0-bin (gio),
# xdg-utils with libfile-mimeinfo-perl (xdg-mime, xdg-open), appstream.
# The desktop tests read the accessibility tree (a D-Bus session, AT-SPI from
# Python) and the screen's pixels and properties (python3-xlib), and start
# quilldesk under weston with XWayland; qt6-wayland gives Qt the Wayland
# platform a Wayland session would pick without us.
packages=(cmake g++ make pkg-config libcrypto++-dev zlib1g-dev libbz2-dev libgtest-dev
          libisal-dev python3 python3-pytest openssl gzip bzip2 desktop-file-utils mandoc
          shared-mime-info libglib2.0-bin xdg-utils libfile-mimeinfo-perl appstream
          qt6-base-dev qt6-svg-dev libpoco-dev
          fonts-dejavu-core xvfb xauth openbox xdotool x11-utils
          dbus at-spi2-core gir1.2-atspi-2.0 python3-gi python3-xlib weston xwayland qt6-wayland
          fuse3 libfuse3-dev mount e2fsprogs btrfs-progs xfsprogs "$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    sudo=sudo
else
    sudo=
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
