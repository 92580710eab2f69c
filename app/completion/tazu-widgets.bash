# Bash completion for tazu-widgets: commands, their options and the words those options take.
# Installed as <prefix>/share/bash-completion/completions/tazu-widgets; needs nothing from the
# bash-completion package. tests/app/completion_test.cpp checks it against the program's --help.

_tazu_widgets() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="decode resolve timeline widgets tree layout render verify gallery check serve"
  local globals="--device --bundle --snapshot --now --time-zone --base-bundle-id"
  COMPREPLY=()

  # The command: the first word that is neither an option nor an option's value.
  local command= i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --device | --bundle | --snapshot | --now | --time-zone | --base-bundle-id) ((i++)) ;;
      -*) ;;
      *)
        command=${COMP_WORDS[i]}
        break
        ;;
    esac
  done

  # The value of the option before the cursor.
  case $prev in
    --device | --bundle)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --out)
      compopt -o filenames 2>/dev/null
      if [[ $command == layout ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      elif [[ $command == gallery ]]; then
        COMPREPLY=($(compgen -f -X '!*.[pP][nN][gG]' -- "$cur") $(compgen -f -X '!*.[hH][tT][mM][lL]' -- "$cur")
          $(compgen -d -- "$cur"))
      else
        COMPREPLY=($(compgen -d -- "$cur"))
      fi
      return
      ;;
    --report)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --snapshot)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --time-zone)
      local zone zones=() root=/usr/share/zoneinfo
      local IFS=$'\n'
      for zone in $(cd "$root" 2>/dev/null && compgen -f -- "$cur"); do
        [[ -d $root/$zone ]] && zone+=/
        zones+=("$zone")
      done
      COMPREPLY=("${zones[@]}")
      compopt -o nospace 2>/dev/null
      return
      ;;
    --widget)
      COMPREPLY=($(compgen -W "TazuCalendarWidget TazuPlanWeekWidget TazuPlanMonthWidget TazuPlanSuddenWidget" -- "$cur"))
      return
      ;;
    --family)
      COMPREPLY=($(compgen -W "small medium large systemSmall systemMedium systemLarge" -- "$cur"))
      return
      ;;
    --color-scheme)
      local schemes="light dark"
      [[ $command == render || $command == verify || $command == gallery ]] && schemes+=" both"
      COMPREPLY=($(compgen -W "$schemes" -- "$cur"))
      return
      ;;
    --format)
      local formats="png svg pdf"
      [[ $command == layout ]] && formats="json $formats"
      COMPREPLY=($(compgen -W "$formats" -- "$cur"))
      return
      ;;
    --request)
      COMPREPLY=($(compgen -W "timeline snapshot placeholder" -- "$cur"))
      return
      ;;
    --os)
      COMPREPLY=($(compgen -W "15.2 16.0 16.4 17.0 18.0" -- "$cur"))
      return
      ;;
    --screen)
      COMPREPLY=($(compgen -W "320x568 360x780 375x667 375x812 390x844 393x852 414x736 414x896 428x926 430x932" -- "$cur"))
      return
      ;;
    --scale)
      COMPREPLY=($(compgen -W "1 2 3" -- "$cur"))
      return
      ;;
    --now | --base-bundle-id | --port | --until | --dates | --size | --tolerance)
      return
      ;;
  esac

  local options
  case $command in
    "") options="--help --version $globals" ;;
    decode) options="--help $globals" ;;
    resolve | widgets) options="--help $globals" ;;
    timeline) options="--help --request --until $globals" ;;
    tree) options="--help --widget --family --color-scheme --os --screen $globals" ;;
    layout) options="--help --size --scale --os --color-scheme --format --out $globals" ;;
    render) options="--help --widget --family --color-scheme --os --screen --scale --format --out --json --dates $globals" ;;
    verify)
      options="--help --widget --family --color-scheme --os --screen --scale --dates --tolerance --update"
      options+=" --fail-on-overflow --report $globals"
      ;;
    gallery) options="--help --out --os --screen --dates --family --color-scheme $globals" ;;
    check) options="--help --json $globals" ;;
    serve) options="--help --port --open $globals" ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
  elif [[ $command == decode || $command == check || $command == layout ]]; then
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
  elif [[ $command == verify ]]; then
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$cur"))
  fi
}
complete -F _tazu_widgets tazu-widgets
