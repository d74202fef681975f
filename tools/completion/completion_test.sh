#!/usr/bin/env bash
# Runs the bash completion of qivunits against the tool given as $1: the script registers
# itself for qivunits, and completion calls (COMP_WORDS and COMP_CWORD as bash sets them) give
# the commands, the options of a command, the classes and the units of the chosen class.
set -u
tool=$1
script=$(dirname "$0")/qivunits.bash
# shellcheck source=qivunits.bash
source "$script" || { echo "FAIL: cannot source $script"; exit 1; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

registered=$(complete -p qivunits 2>&1)
[[ $registered == "complete -F _qivunits qivunits" ]] || fail "complete -p qivunits: $registered"

# Completes the words given (the last one is the word being completed) and prints the
# replies, one a line.
complete_words() {
  COMP_WORDS=("$tool" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _qivunits
  printf '%s\n' "${COMPREPLY[@]}"
}

# One row: the name, the expected replies (one a line, in order), then the words.
expect() {
  local name=$1 expected=$2
  shift 2
  local got
  got=$(complete_words "$@")
  [[ $got == "$expected" ]] || fail "$name: expected [$expected], got [$got]"
}

lines() { printf '%s\n' "$@"; }

all_classes=$("$tool" classes | awk 'NR > 1 { print $2 }')
length_units=$("$tool" units LENGTH | awk 'NR > 1 { print $2 }')
[[ $(wc -l <<<"$all_classes") -eq 70 ]] || fail "the tool lists no 70 classes"

expect "commands" "$(lines classes convert co config)" c
expect "every class for units" "$all_classes" units ""
expect "classes by their beginning" "$(lines ELECRESISTIVITY ELECRESISTIVITYCOEFF ELECRESAREA)" \
  units ELECRES
expect "prefer: a class first" "$all_classes" prefer ""
expect "prefer: then the units of that class" "$length_units" prefer LENGTH ""
expect "prefer: a class in any letter case" "$length_units" prefer length ""
expect "prefer: a unit name with a space is quoted" "$(lines 'Ohm\ m\^2' 'Ohm\ mm\^2')" \
  prefer ELECRESAREA "Ohm m"
expect "convert: TO from the class of FROM" "$(lines m mm micron mil)" convert 1 in m
expect "convert: --class chooses the class" "$(lines degF)" convert --class TEMPERATURE 1 degC degF
expect "prefer options" "$(lines --clear)" prefer --cl
expect "co subcommands" "$(lines show set)" co s
expect "co set options" "$(lines --create)" co set --cr
expect "co convert --to" "$(lines text)" co convert a.cfg b.cfg --to t
expect "no unit after the last argument" "" prefer LENGTH mm ""

if ((failures > 0)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "all completion cases passed"
