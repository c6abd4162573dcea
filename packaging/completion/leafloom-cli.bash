# bash completion for leafloom-cli                           -*- shell-script -*-
# Options, the names their values may take, and files. Works with or without the
# bash-completion package (whose _filedir, when loaded, handles quoting and ~ better).

_leafloom_cli_files()
{
    # $1: an extended pattern of extensions to offer, beside folders; none: every file.
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
        return
    fi
    local IFS=$'\n'
    COMPREPLY+=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
}

_leafloom_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()

    case $prev in
        --encoder)
            COMPREPLY=($(compgen -W 'lzw rle' -- "$cur"))
            return ;;
        --reduction)
            COMPREPLY=($(compgen -W 'web-cube keep-true-color system-default
                screen-halftone four-gray black-white gray-ramp octree octree-system' \
                -- "$cur"))
            return ;;
        --dither)
            COMPREPLY=($(compgen -W 'none floyd-steinberg stucki sierra
                jarvis-judice-ninke stevenson-arce burkes' -- "$cur"))
            return ;;
        --palette|--layout)
            COMPREPLY=($(compgen -W 'default compact' -- "$cur"))
            return ;;
        --line-breaking)
            COMPREPLY=($(compgen -W 'default chinese' -- "$cur"))
            return ;;
        -e|--encoding)
            COMPREPLY=($(compgen -W 'auto gbk gb18030 big5 utf-8 utf-16 utf-16le
                utf-16be' -- "$cur"))
            return ;;
        --font)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(fc-list : family 2>/dev/null | tr ',' '\n' | sort -u)" \
                -- "$cur"))
            return ;;
        --font-file)
            _leafloom_cli_files
            return ;;
        -o|--output)
            # "-" is standard output.
            [[ $cur == - || -z $cur ]] && COMPREPLY=(-)
            _leafloom_cli_files
            return ;;
        -s|--seconds|-W|--width|-H|--height|-p|--pages-per-volume|--font-size|\
        --max-volume-bytes|--colour-bits|-j|--jobs)
            return ;;  # a number
    esac

    local word
    if [[ $cur == -* ]]; then
        for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
            [[ $word == -- ]] && { _leafloom_cli_files; return; }
        done
        COMPREPLY=($(compgen -W '-h --help --version -o --output -r --recursive --info --optimize-gif
            --optimize             -s --seconds -W --width -H --height -p --pages-per-volume -e --encoding
            --font --font-file --font-size --smooth --encoder --reduction --dither
            --palette --layout --line-breaking --chapters --volume-per-chapter
            --max-volume-bytes --colour-bits -j --jobs -q --quiet' -- "$cur"))
        return
    fi
    _leafloom_cli_files
}
complete -F _leafloom_cli leafloom-cli
