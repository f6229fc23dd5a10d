#!/bin/sh
# Writes a udev rule that lets the user at the seat open the programmer, from the
# programmer's USB ids file (default: data/usb_ids.txt; format in the README).
# Install it as root, then plug the programmer in again:
#   sh scripts/usb-udev-rule.sh > /etc/udev/rules.d/70-qelmar6.rules
#   udevadm control --reload-rules
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
ids=${1:-"$top/data/usb_ids.txt"}
if [ ! -r "$ids" ]; then
  echo "usb-udev-rule.sh: cannot read $ids" >&2
  exit 1
fi
awk '
function hexid(text) {
  if (length(text) < 1 || length(text) > 4 || text ~ /[^0-9A-Fa-f]/) return ""
  if (text ~ /^0+$/) return ""
  text = tolower(text)
  while (length(text) < 4) text = "0" text
  return text
}
BEGIN {
  print "# Lets users at the seat open the programmer (written by scripts/usb-udev-rule.sh)."
  pairs = 0
}
{
  line = $0
  sub(/\r$/, "", line)
  sub(/^[ \t]+/, "", line)
  if (line == "" || substr(line, 1, 1) == "#") next
  hash = index(line, "#")
  if (hash > 0) {
    line = substr(line, 1, hash - 1)
  }
  sub(/[ \t]+$/, "", line)
  colon = index(line, ":")
  if (colon == 0) next
  vendor = hexid(substr(line, 1, colon - 1))
  product = hexid(substr(line, colon + 1))
  if (vendor == "" || product == "" || pairs == 3) next
  pairs++
  printf "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"%s\", ATTR{idProduct}==\"%s\", MODE=\"0660\", TAG+=\"uaccess\"\n", vendor, product
}
' "$ids"
