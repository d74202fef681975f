#!/bin/sh
# Runs one command (a JVM) in a fresh scratch directory of its own:
#   run_scenario.sh <user-file-name program> <command...>
# - makes the scratch directory with an empty working directory "cwd" and runs the command
#   there; the scratch directory is removed afterwards, whatever happened;
# - in every environment variable, replaces @SCRATCH@ by the scratch directory, and a trailing
#   "/@PAD<n>@" by folders of the letter h that bring the value to exactly n characters;
# - exports QIV_TEST_SCRATCH (the scratch directory) and QIV_TEST_USER_FILE (the leaf name of
#   this user's configuration file, as the library will form it).
set -eu
# Files are made as a user with the usual umask makes them: the library refuses a user file that
# group or others may write.
umask 022
namer=$1
shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qiv-userconvert.XXXXXX")
cleanup() {
  chmod -R u+w "$scratch" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir "$scratch/cwd"

for name in $(env | sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)=.*@SCRATCH@.*$/\1/p'); do
  eval "value=\${$name}"
  value=$(printf '%s' "$value" | sed "s|@SCRATCH@|$scratch|g")
  case "$value" in
    */@PAD*@)
      length=${value##*/@PAD}
      length=${length%@}
      value=${value%/@PAD*@}
      while [ ${#value} -lt $((length - 1)) ]; do
        room=$((length - ${#value} - 1))
        if [ "$room" -gt 200 ]; then
          take=200
          [ $((room - 200)) -lt 2 ] && take=$((room - 2))
        else
          take=$room
        fi
        value="$value/$(printf "%${take}s" '' | tr ' ' h)"
      done
      ;;
  esac
  export "$name=$value"
done

# With QIV_TEST_UNPRIVILEGED set, a scenario started by root runs as the user and group 65534
# (nobody), whose rights the system checks as for any user (root may write every folder).
# The build tree may lie below a folder that user may not enter (a private temporary folder), so
# what the scenario reads from it is staged in the scratch directory first: the namer, the
# libraries of -Djava.library.path, the class path's jars and QIV_TEST_PRODUCT_CFG.
as_user=
if [ -n "${QIV_TEST_UNPRIVILEGED:-}" ] && [ "$(id -u)" -eq 0 ]; then
  stage="$scratch/stage"
  mkdir -p "$stage/lib" "$stage/cp"
  cp "$namer" "$stage/namer"
  namer="$stage/namer"
  if [ -n "${QIV_TEST_PRODUCT_CFG:-}" ]; then
    cp "$QIV_TEST_PRODUCT_CFG" "$stage/product.cfg"
    QIV_TEST_PRODUCT_CFG="$stage/product.cfg"
  fi
  # Copies each entry of the ':'-separated list $1 (files, or folders whose libraries are
  # taken) into the folder $2; prints the staged list.
  stage_list() {
    staged=
    old_ifs=$IFS
    IFS=:
    for entry in $1; do
      if [ -d "$entry" ]; then
        cp -L "$entry"/*.so "$2/" 2>/dev/null || true
        copy="$2"
      else
        copy="$2/$(basename "$entry")"
        cp -L "$entry" "$copy"
      fi
      staged="${staged:+$staged:}$copy"
    done
    IFS=$old_ifs
    printf '%s' "$staged"
  }
  class_path_next=
  for arg do
    shift
    if [ -n "$class_path_next" ]; then
      arg=$(stage_list "$arg" "$stage/cp")
      class_path_next=
    else
      case "$arg" in
        -Djava.library.path=*) arg="-Djava.library.path=$(stage_list "${arg#*=}" "$stage/lib")" ;;
        -cp | -classpath | --class-path) class_path_next=yes ;;
      esac
    fi
    set -- "$@" "$arg"
  done
  chown -R 65534:65534 "$scratch"
  as_user="setpriv --reuid=65534 --regid=65534 --clear-groups --"
fi

QIV_TEST_SCRATCH=$scratch
QIV_TEST_USER_FILE=$($as_user "$namer")
export QIV_TEST_SCRATCH QIV_TEST_USER_FILE
cd "$scratch/cwd"
$as_user "$@"
