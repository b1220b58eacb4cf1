#!/usr/bin/env bash
# Installs what the build needs, builds, and starts the operator station on 127.0.0.1: the
# service on port 8095 in the working directory run/ (made from workdir/, the device's state
# kept between runs), around it the simulated controller board, manufacturing server, two
# cameras, pipeline sink and stand-ins of the system programs, and the station's control page
# on port 8097. Ctrl-C stops everything.
#
#   scripts/run.sh                 the operator station
#   scripts/run.sh --device [DIR]  the bare service for a real device, in DIR (default run/),
#                                  with the device's own programs, board and peers
set -euo pipefail
cd "$(dirname "$0")/.."
device=false
dir=run
if [ "${1:-}" = "--device" ]; then
  device=true
  dir=${2:-run}
elif [ $# -gt 0 ]; then
  echo "usage: scripts/run.sh [--device [DIR]]" >&2
  exit 2
fi

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target activation-service station

if ! $device; then
  tools/station/prepare.sh run
  exec build/tools/station --root run --service build/activation-service \
    --catalog workdir/product/productcatalog.json
fi

service=$(pwd)/build/activation-service
mkdir -p "$dir"
# Fresh templates, styles, scripts and test definitions; the device's own state (the
# product record, the downloaded catalog, config.json) is kept between runs.
cp -r workdir/templates workdir/css workdir/jquery "$dir/"
mkdir -p "$dir/product"
for f in workdir/product/*; do
  name=$(basename "$f")
  [ -e "$dir/product/$name" ] || cp "$f" "$dir/product/$name"
done
for f in config.json productinfo.json; do
  [ -e "$dir/$f" ] || cp "workdir/$f" "$dir/$f"
done
cd "$dir"
exec "$service"
