#!/bin/bash
# Station stand-in for the board's firmware upload script ("upload-script_4.sh FILE"): logs
# the call, takes a few seconds as a flash does, and tells the simulated board the version in
# the file's name (KVOR6_V<version>.bin) through the station's control page.
printf '%s %s %s\n' "$(date +%T)" "$(basename "$0")" "$*" >>"${STATION_ROOT:?}/programs.log"
sleep 3
name=$(basename "${1:-}")
version=${name#KVOR6_V}
version=${version%.bin}
if [ -n "${STATION_CONTROL:-}" ] && [ "$version" != "$name" ]; then
  curl -s -m 5 -o /dev/null --data-urlencode "version=$version" "http://$STATION_CONTROL/flash" || true
fi
echo "firmware $version written (simulated)"
