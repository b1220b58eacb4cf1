#!/usr/bin/env bash
# Makes (or refreshes) a working directory for the service on the operator station:
#   tools/station/prepare.sh DIR
# Fresh templates, styles, scripts, test definitions and stand-in programs each time; the
# device's own state (the product record, the downloaded catalog, deviceInfo, ...) is kept.
# config.json is rewritten to name the station's simulators. The stand-in of the kernel's
# files (DIR/sys: thermal zones, the GPIO trigger input) is made when missing.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
mkdir -p "$1"
root=$(cd "$1" && pwd)
case "$root" in
  *[[:space:]\;\&\|\<\>\$\`\'\"\\]*) echo "$0: the directory's path must hold no blank or shell character" >&2; exit 2 ;;
esac

cp -r "$source_dir/workdir/templates" "$source_dir/workdir/css" "$source_dir/workdir/jquery" "$root/"
mkdir -p "$root/product"
for f in "$source_dir"/workdir/product/*; do
  name=$(basename "$f")
  [ -e "$root/product/$name" ] || cp "$f" "$root/product/$name"
done
[ -e "$root/productinfo.json" ] || cp "$source_dir/workdir/productinfo.json" "$root/productinfo.json"

# Stand-ins of the programs the service runs, and of the board's scripts.
rm -rf "$root/bin"
cp -r "$here/bin" "$root/bin"
mkdir -p "$root/kvor6_firmware" "$root/gputest"
cp "$here"/kvor6_firmware/*.sh "$root/kvor6_firmware/"
cp "$here/gputest/gputest" "$root/gputest/gputest"
chmod +x "$root"/bin/* "$root"/kvor6_firmware/*.sh "$root/gputest/gputest"

# The kernel's files the QC tests read, under DIR/sys.
for zone in 0 1 2; do
  dir="$root/sys/devices/virtual/thermal/thermal_zone$zone"
  mkdir -p "$dir"
  [ -e "$dir/temp" ] || echo $((42000 + zone * 1500)) >"$dir/temp"
done
mkdir -p "$root/sys/class/gpio/gpio216" "$root/dev"
[ -e "$root/sys/class/gpio/gpio216/value" ] || echo 0 >"$root/sys/class/gpio/gpio216/value"
[ -e "$root/sys/class/gpio/gpio216/direction" ] || echo in >"$root/sys/class/gpio/gpio216/direction"

# A firmware file the service accepts, for trying the firmware upload.
printf 'KVOR6 firmware 1.19.2, a sample for the operator station\n' >"$root/KVOR6_V1.19.2.bin"

cat >"$root/config.json" <<JSON
{
	"server": "http://127.0.0.1:8096/",
	"timeout": 5,
	"pipeline_host": "127.0.0.1:8098",
	"kvor6_device_prefix": "$root/dev/ttyACM"
}
JSON
