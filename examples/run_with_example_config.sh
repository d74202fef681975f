#!/bin/sh
# Runs a command (the demo) against a scratch copy of the example product configuration
# directory, with HOME pointed at a scratch directory too, so a run never changes the example
# files or the user's real home:
#   run_with_example_config.sh <example config directory> <command...>
# The scratch directory is removed afterwards.
set -eu
config=$1
shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qiv-example.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
cp -R "$config" "$scratch/config"
mkdir "$scratch/home"
QIVPRODUCTCONFIG=$scratch/config
HOME=$scratch/home
export QIVPRODUCTCONFIG HOME
unset USERPROFILE QIV_ROOT QIVPRODUCTDIR
"$@"
