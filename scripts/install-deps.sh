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
# One query for the whole list: a line "NAME WANT OK STATE" for each package
# dpkg knows (one per architecture it knows it for); a name it does not know
# has no line (dpkg-query then exits 1). A package counts as present only where
# a line says it is installed and wanted ("install" or "hold"): one removed with
# its configuration files left ("deinstall ok config-files"), half installed or
# unknown is missing.
# shellcheck disable=SC2086 # the list of names
known=$(dpkg-query -W -f='${Package} ${Status}\n' $packages 2>/dev/null || true)
nl='
'
missing=""
for p in $packages; do
  case "$nl$known$nl" in
    *"${nl}$p install ok installed$nl"* | *"${nl}$p hold ok installed$nl"*) ;;
    *) missing="$missing $p" ;;
  esac
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
