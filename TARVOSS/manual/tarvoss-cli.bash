# bash completion for tarvoss-cli: its commands, the options of the command being typed, and
# file names where an option or an argument wants one. Commands and options are read from the
# program's own --help each time, so they are always those of the program being completed.

_tarvoss_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local help
    help=$("${COMP_WORDS[0]}" --help 2>/dev/null) || return 0

    # From the help: the commands (the word after the program on the usage lines), every option
    # with the commands it belongs to ("Options of level and analyze:"; "Other options:" belong
    # to all) and the name of its value, if it takes one.
    local -a commands=()
    local -A valueOf=() optionOf=() usageOf=()
    local line section=all
    while IFS= read -r line; do
        if [[ $line =~ ^(Usage:|\ \ or:)\ +[^\ ]+\ +([a-z][a-z-]*) ]]; then
            local usageCommand=${BASH_REMATCH[2]} usageWord
            [[ " ${commands[*]} " == *" $usageCommand "* ]] || commands+=("$usageCommand")
            # An option on a command's usage line belongs to that command too.
            for usageWord in $line; do
                [[ $usageWord == --* ]] && usageOf[$usageWord]+=" $usageCommand "
            done
        elif [[ $line =~ ^Options\ of\ (.+):$ ]]; then
            section=" ${BASH_REMATCH[1]//,/ } "
        elif [[ $line =~ ^[A-Z].*:$ ]]; then
            section=all
        elif [[ $line =~ ^\ +(-[A-Za-z0-9],\ )?(--[a-z][a-z0-9-]*)(\ ([A-Z][A-Z_-]*))? ]]; then
            local long=${BASH_REMATCH[2]} short=${BASH_REMATCH[1]%, } value=${BASH_REMATCH[4]}
            optionOf[$long]="${optionOf[$long]}$section${usageOf[$long]}"
            valueOf[$long]=$value
            if [[ -n $short ]]; then
                valueOf[$short]=$value
            fi
        fi
    done <<<"$help"

    # The value of an option: one of the fixed values of an option that takes only those, a file
    # or folder name, or nothing to offer.
    local -A fixedValues=(
        [--preset]="speech"
        [--bits]="16 24 32 float"
        [--curve]="0 1 2 3 4"
    )
    if [[ -n $prev && -n ${fixedValues[$prev]+set} && -n ${valueOf[$prev]+set} ]]; then
        COMPREPLY=($(compgen -W "${fixedValues[$prev]}" -- "$cur"))
        return 0
    fi
    if [[ -n $prev && -n ${valueOf[$prev]+set} && -n ${valueOf[$prev]} ]]; then
        case ${valueOf[$prev]} in
        DIR) COMPREPLY=($(compgen -d -- "$cur")) ;;
        *FILE | PATH | SECOND | FIRST | INPUT | OUTPUT) COMPREPLY=($(compgen -f -- "$cur")) ;;
        *) COMPREPLY=() ;;
        esac
        compopt -o filenames 2>/dev/null
        return 0
    fi

    local command= word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        if [[ " ${commands[*]} " == *" $word "* ]]; then
            command=$word
            break
        fi
    done

    if [[ $cur == -* ]]; then
        local -a offered=()
        local option
        for option in "${!optionOf[@]}"; do
            if [[ -z $command || ${optionOf[$option]} == *all* ||
                ${optionOf[$option]} == *" $command "* ]]; then
                offered+=("$option")
            fi
        done
        COMPREPLY=($(compgen -W "${offered[*]}" -- "$cur"))
    elif [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "${commands[*]}" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
        compopt -o filenames 2>/dev/null
    fi
    return 0
}

complete -F _tarvoss_cli tarvoss-cli
