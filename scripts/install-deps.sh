#!/bin/sh
# Installs the Debian packages the program and its tests need, when missing.
# Works as root or through sudo.
set -eu
packages="cmake g++ make ninja-build lld pkg-config ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-translations-l10n libgl-dev libxcb1-dev libxcb-xtest0-dev fonts-noto-cjk fonts-dejavu-core xvfb xauth
  openbox x11-utils
  libusb-1.0-0-dev libjpeg-dev libstb-dev libxxhash-dev libacl1-dev
  srecord binutils umockdev libumockdev-dev clang python3 locales"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
