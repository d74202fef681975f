#!/bin/sh
# Runs a Windows program under wine for CTest: quiet debug channels unless the caller set them,
# and no prompts for the optional .NET and HTML runtimes.
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEDEBUG WINEDLLOVERRIDES
exec "$@"
