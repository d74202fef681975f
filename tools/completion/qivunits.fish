# fish completion for qivunits: commands, options, unit classes and the units of the chosen
# class, asked of the tool itself (qivunits classes, qivunits units).

function __qivunits_classes
    command qivunits classes 2>/dev/null | awk 'NR > 1 { print $2 }'
end

# The units of the class $argv[1] (a name or an index).
function __qivunits_units
    command qivunits units $argv[1] 2>/dev/null | awk 'NR > 1 { sub(/^ *[0-9]+  /, ""); print }'
end

# The arguments of the command line after the command, options left out.
function __qivunits_args
    set -l words (commandline -opc)
    set -e words[1]
    set -l out
    set -l skip 0
    for word in $words
        if test $skip -eq 1
            set skip 0
            continue
        end
        switch $word
            case --wait --top --to --class --digits --precision
                set skip 1
            case '-*'
            case '*'
                set out $out $word
        end
    end
    printf '%s\n' $out
end

# True when the command is $argv[1] and $argv[2] arguments follow it.
function __qivunits_at
    set -l args (__qivunits_args)
    test (count $args) -ge 1; and test "$args[1]" = $argv[1]; and test (count $args) -eq (math $argv[2] + 1)
end

function __qivunits_prefer_units
    set -l args (__qivunits_args)
    __qivunits_units $args[2]
end

function __qivunits_convert_to
    set -l args (__qivunits_args)
    for class in (__qivunits_classes)
        if __qivunits_units $class | string match -q -- $args[3]
            __qivunits_units $class
            return
        end
    end
end

function __qivunits_all_units
    for class in (__qivunits_classes)
        __qivunits_units $class
    end | sort -u
end

set -l commands classes units convert co config preferred prefer help
complete -c qivunits -f
complete -c qivunits -n "not __fish_seen_subcommand_from $commands" -a "$commands"
complete -c qivunits -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Show the version'
complete -c qivunits -s h -l help -d 'Show the help'

complete -c qivunits -n '__qivunits_at units 0; or __qivunits_at preferred 0; or __qivunits_at prefer 0' -a '(__qivunits_classes)'
complete -c qivunits -n '__qivunits_at prefer 1' -a '(__qivunits_prefer_units)'
complete -c qivunits -n '__qivunits_at convert 1' -a '(__qivunits_all_units)'
complete -c qivunits -n '__qivunits_at convert 2' -a '(__qivunits_convert_to)'
complete -c qivunits -n '__fish_seen_subcommand_from classes units preferred config convert' -l json -d 'Print JSON'
complete -c qivunits -n '__fish_seen_subcommand_from convert' -l class -x -a '(__qivunits_classes)' -d 'Class name or index'
complete -c qivunits -n '__fish_seen_subcommand_from convert' -l digits -x -d 'Significant digits'
complete -c qivunits -n '__fish_seen_subcommand_from convert' -l exact -d 'Shortest exact text'
complete -c qivunits -n '__fish_seen_subcommand_from prefer' -l clear -d 'Remove the preference of CLASS'
complete -c qivunits -n '__fish_seen_subcommand_from prefer set unset convert' -l force -d 'Save even what will not read back the same'
complete -c qivunits -n '__fish_seen_subcommand_from prefer set unset convert' -l wait -x -d 'Seconds to wait for the lock'

set -l co_commands show check get set unset convert
complete -c qivunits -n "__fish_seen_subcommand_from co; and not __fish_seen_subcommand_from $co_commands" -a "$co_commands"
complete -c qivunits -n "__fish_seen_subcommand_from co; and __fish_seen_subcommand_from $co_commands" -F
complete -c qivunits -n '__fish_seen_subcommand_from show check get' -l json -d 'Print JSON'
complete -c qivunits -n '__fish_seen_subcommand_from set' -l create -d 'Make FILE when it is missing'
complete -c qivunits -n '__fish_seen_subcommand_from set' -l top -x -d 'Top composite to make'
complete -c qivunits -n '__fish_seen_subcommand_from co' -l to -x -a 'text binary' -d 'Encoding of OUT'
