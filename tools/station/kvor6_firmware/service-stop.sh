#!/bin/bash
# Station stand-in for the script that stops the device's other services: logs the call.
printf '%s %s %s\n' "$(date +%T)" "$(basename "$0")" "$*" >>"${STATION_ROOT:?}/programs.log"
