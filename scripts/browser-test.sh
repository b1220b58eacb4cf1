#!/usr/bin/env bash
# The operator's pages in headless Chromium against the real binary (build/ must hold it):
# installs Debian's chromium and playwright-core (npm) when missing, then runs
# tests/browser/*.test.mjs with node's test runner. Screenshots land in build/browser-shots/.
set -euo pipefail
cd "$(dirname "$0")/.."

# Chromium must be Debian's; node and npm may come from elsewhere.
wanted=(chromium)
command -v node >/dev/null && command -v npm >/dev/null || wanted+=(nodejs npm)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "browser-test: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cd tests/browser
if [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test --test-concurrency=1 ./*.test.mjs
