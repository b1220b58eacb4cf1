#!/usr/bin/env bash
# Installs what the build needs, builds, and starts the service on port 8095 in a scratch
# working directory made from workdir/ (run/, kept between runs). Without a reachable
# manufacturing server it serves the sample catalog that workdir/product/ ships.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
mkdir -p run
# Fresh templates, styles, scripts and test definitions; the device's own state (the
# product record, the downloaded catalog, config.json) is kept between runs.
cp -r workdir/templates workdir/css workdir/jquery run/
mkdir -p run/product
for f in workdir/product/*; do
  name=$(basename "$f")
  [ -e "run/product/$name" ] || cp "$f" "run/product/$name"
done
for f in config.json productinfo.json; do
  [ -e "run/$f" ] || cp "workdir/$f" "run/$f"
done
cd run
exec ../build/activation-service
