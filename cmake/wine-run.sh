#!/bin/sh
# Runs a Windows program under wine for CTest: "$1" is wine, the rest the program and its
# arguments. Quiet debug channels unless the caller set them, and no prompts for the optional
# .NET and HTML runtimes. A wine prefix that does not exist yet is made once, under a lock, and
# programs started meanwhile wait until it is complete, so tests started in parallel do not race
# to create it.
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEDEBUG WINEDLLOVERRIDES
prefix=${WINEPREFIX:-$HOME/.wine}
if command -v flock >/dev/null 2>&1; then
  exec 9>"${TMPDIR:-/tmp}/qiv-wineboot-$(id -u).lock"
  if [ ! -d "$prefix/drive_c" ]; then
    flock 9
    [ -d "$prefix/drive_c" ] || "$1" wineboot -i >/dev/null 2>&1 </dev/null 9>&-
  else
    flock -s 9
  fi
  exec 9>&-
fi
exec "$@"
