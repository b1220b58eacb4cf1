#!/bin/bash
# Station stand-in for the board's firmware upload script: logs which file it would write to
# the board and takes a few seconds, as a flash does; the simulated board keeps its firmware.
printf '%s %s %s\n' "$(date +%T)" "$(basename "$0")" "$*" >>"${STATION_ROOT:?}/programs.log"
sleep 3
