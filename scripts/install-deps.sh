#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Velkora need.
# Idempotent: packages already present are skipped, and nothing is fetched when all are.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-image-formats-plugins libgl-dev
  libturbojpeg0-dev libjpeg-dev libraw-dev libopenjp2-7-dev libpng-dev libtiff-dev libwebp-dev
  libexiv2-dev libpugixml-dev liblcms2-dev
  libcurl4-openssl-dev libsqlite3-dev sqlite3 libpq-dev postgresql libgcrypt20-dev libcpp-httplib-dev libssl-dev
  libsecret-1-dev libsecret-tools gnome-keyring dbus-daemon dbus-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  libimage-exiftool-perl exiv2 libglib2.0-bin attr acl
  xdg-utils desktop-file-utils appstream
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils
  x11-apps imagemagick openbox  # screenshots of the windows under Xvfb, with title bars
  dpkg-dev debootstrap debian-archive-keyring man-db
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
