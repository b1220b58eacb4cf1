#!/bin/bash
# Station stand-in for the board's reset script: logs the call and, as a reset does, takes the
# board off USB and back (the station's control page replugs the simulated board).
printf '%s %s %s\n' "$(date +%T)" "$(basename "$0")" "$*" >>"${STATION_ROOT:?}/programs.log"
if [ -n "${STATION_CONTROL:-}" ]; then
  curl -s -m 5 -o /dev/null -d "" "http://$STATION_CONTROL/replug" || true
fi
