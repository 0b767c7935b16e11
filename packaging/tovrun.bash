# Bash completion for tovrun: the input name and the optional output name
# complete to .txt files and directories, the other words to the switches
# not given yet (-H and -L are one choice).

_tovrun() {
    local current=${COMP_WORDS[COMP_CWORD]}
    local word given=() named=0 i
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -* ]]; then
            given+=("${word,,}")
        elif ((i > 1)); then
            named=1
        fi
    done

    COMPREPLY=()
    if ((COMP_CWORD == 1)) || { ((named == 0)) && [[ $current != -* ]]; }; then
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -X '!*.txt' -- "$current") $(compgen -d -- "$current"))
        return
    fi

    local switch offered=()
    for switch in -H -L -stat -verbose -utf8; do
        case " ${given[*]} " in
            *" ${switch,,} "*) continue ;;
            *" -h "* | *" -l "*) [[ $switch == -H || $switch == -L ]] && continue ;;
        esac
        offered+=("$switch")
    done
    COMPREPLY=($(compgen -W "${offered[*]}" -- "$current"))
}
complete -o filenames -F _tovrun tovrun
