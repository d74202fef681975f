# bash completion for qivunits: commands, options, unit classes and the units of the chosen
# class. Classes and units are asked of the tool itself (qivunits classes, qivunits units), so
# they always match the catalogue of the tool that is installed.

# The class names, one a line.
_qivunits_classes() {
  "$1" classes 2>/dev/null | awk 'NR > 1 { print $2 }'
}

# The unit names of class $2 (a name or an index), one a line; a name may hold spaces.
_qivunits_units() {
  "$1" units "$2" 2>/dev/null | awk 'NR > 1 { sub(/^ *[0-9]+  /, ""); print }'
}

# The unit names of every class, each once.
_qivunits_all_units() {
  local class
  for class in $(_qivunits_classes "$1"); do _qivunits_units "$1" "$class"; done | sort -u
}

# The first class that holds the unit $2.
_qivunits_class_of() {
  local class
  for class in $(_qivunits_classes "$1"); do
    if _qivunits_units "$1" "$class" | grep -qxF -- "$2"; then
      printf '%s\n' "$class"
      return
    fi
  done
}

# Sets COMPREPLY to the lines of $1 that begin with the word being completed, each quoted for
# the command line (a unit such as "Ohm m^2" holds a space).
_qivunits_reply() {
  local line
  local IFS=$'\n'
  COMPREPLY=()
  for line in $1; do
    [[ $line == "$2"* ]] && COMPREPLY+=("$(printf '%q' "$line")")
  done
}

_qivunits() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local tool=${COMP_WORDS[0]}
  local command="" sub="" word i
  local -a args=()
  COMPREPLY=()
  # The command, the co subcommand and the arguments before the word being completed; the
  # options that take a value take the next word with them.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --wait | --top | --to | --class | --digits | --precision)
        ((i++))
        continue
        ;;
      -*) continue ;;
    esac
    if [[ -z $command ]]; then
      command=$word
    elif [[ $command == co && -z $sub ]]; then
      sub=$word
    else
      args+=("$word")
    fi
  done

  case $prev in
    --to)
      COMPREPLY=($(compgen -W "text binary" -- "$cur"))
      return
      ;;
    --class)
      _qivunits_reply "$(_qivunits_classes "$tool")" "$cur"
      return
      ;;
    --wait | --top | --digits | --precision) return ;;
  esac

  local options="--help"
  case $command in
    "") options="--help --version -V" ;;
    classes | units | preferred | config) options="--json --help" ;;
    convert) options="--class --digits --exact --json --help" ;;
    prefer) options="--clear --force --wait --help" ;;
    co)
      case $sub in
        show | check | get) options="--json --help" ;;
        set) options="--create --top --force --wait --help" ;;
        unset) options="--force --wait --help" ;;
        convert) options="--to --force --wait --help" ;;
      esac
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi

  case $command in
    "" | help)
      COMPREPLY=($(compgen -W "classes units convert co config preferred prefer help" -- "$cur"))
      ;;
    units | preferred)
      ((${#args[@]} == 0)) && _qivunits_reply "$(_qivunits_classes "$tool")" "$cur"
      ;;
    prefer)
      case ${#args[@]} in
        0) _qivunits_reply "$(_qivunits_classes "$tool")" "$cur" ;;
        1) _qivunits_reply "$(_qivunits_units "$tool" "${args[0]}")" "$cur" ;;
      esac
      ;;
    convert)
      local class="" j
      for ((j = 1; j < COMP_CWORD; j++)); do
        [[ ${COMP_WORDS[j]} == --class ]] && class=${COMP_WORDS[j + 1]}
      done
      case ${#args[@]} in
        1)
          if [[ -n $class ]]; then
            _qivunits_reply "$(_qivunits_units "$tool" "$class")" "$cur"
          else
            _qivunits_reply "$(_qivunits_all_units "$tool")" "$cur"
          fi
          ;;
        2)
          [[ -z $class ]] && class=$(_qivunits_class_of "$tool" "${args[1]}")
          [[ -n $class ]] && _qivunits_reply "$(_qivunits_units "$tool" "$class")" "$cur"
          ;;
      esac
      ;;
    co)
      if [[ -z $sub ]]; then
        COMPREPLY=($(compgen -W "show check get set unset convert" -- "$cur"))
      elif ((${#args[@]} == 0)) || [[ $sub == convert && ${#args[@]} == 1 ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
  esac
}

complete -F _qivunits qivunits
