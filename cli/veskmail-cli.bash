# Bash completion of veskmail-cli: its commands, its options and each
# command's own, the words after trash and sent, files and directories
# where a command takes a path, and the users of the mail directory where
# it takes recipients or a sender.

# The users of the mail directory the options on the line so far name (or
# the profile's) that begin with the word being typed, as the client lists
# them.
_veskmail_cli_users() {
  local -a opts=()
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case "${COMP_WORDS[i]}" in
      --user | --dir) opts+=("${COMP_WORDS[i]}" "${COMP_WORDS[i + 1]}") ;;
    esac
  done
  "${COMP_WORDS[0]}" "${opts[@]}" users -- "${COMP_WORDS[COMP_CWORD]}" 2>/dev/null
}

# Paths that begin with the word: directories (-d) or any file (-f), shown
# and completed as file names (a slash after a directory).
_veskmail_cli_paths() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen "$1" -- "${COMP_WORDS[COMP_CWORD]}")
}

_veskmail_cli() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="setup list read send reply forward delete trash sent save export repair check-share users"
  local global_opts="--user --dir --force --wait --help"

  case "$prev" in
    --user | --title | --wait | --grep) return 0 ;;  # a value the user types
    --from)
      mapfile -t COMPREPLY < <(compgen -W "$(_veskmail_cli_users)" -- "$cur")
      return 0
      ;;
    --dir)
      _veskmail_cli_paths -d
      return 0
      ;;
    --file | --mbox)
      _veskmail_cli_paths -f
      return 0
      ;;
  esac

  # The command, and how many of its arguments stand before the word.
  local command="" nargs=0 i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case "$word" in
      --user | --dir | --wait | --title | --file | --from | --grep | --mbox) ((i++)) ;;
      -*) ;;
      *)
        if [ -z "$command" ]; then
          command=$word
        else
          ((nargs++))
        fi
        ;;
    esac
  done

  local opts=$global_opts
  case "$command" in
    send | reply) opts+=" --title --file" ;;
    read | forward | save | trash) opts+=" --title" ;;
    delete) opts+=" --title --no-trash" ;;
    export) opts+=" --mbox --trash --sent" ;;
    list) opts+=" --new --from --grep --text --newest-first" ;;
  esac
  if [[ "$cur" == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
    return 0
  fi

  case "$command" in
    "") mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur") ;;
    setup) [ "$nargs" -eq 1 ] && _veskmail_cli_paths -d ;;
    check-share) [ "$nargs" -eq 0 ] && _veskmail_cli_paths -d ;;
    send) mapfile -t COMPREPLY < <(compgen -W "$(_veskmail_cli_users)" -- "$cur") ;;
    forward) [ "$nargs" -ge 1 ] && mapfile -t COMPREPLY < <(compgen -W "$(_veskmail_cli_users)" -- "$cur") ;;
    save) [ "$nargs" -eq 1 ] && _veskmail_cli_paths -f ;;
    trash) [ "$nargs" -eq 0 ] && mapfile -t COMPREPLY < <(compgen -W "read restore empty" -- "$cur") ;;
    sent) [ "$nargs" -eq 0 ] && mapfile -t COMPREPLY < <(compgen -W "read" -- "$cur") ;;
  esac
  return 0
}

complete -F _veskmail_cli veskmail-cli
