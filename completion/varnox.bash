# bash completion for varnox and varnox-sig; needs nothing but bash itself.

# When the word under the cursor is the value of an option written
# OPTION=VALUE, sets opt (lower case), val and pre in the caller's scope and
# returns 0. Bash splits "-list=foo" into the words "-list", "=", "foo" when
# "=" is in COMP_WORDBREAKS (the default); readline then replaces only the
# value, so pre stays empty. Without that split the word is whole and the
# replies must carry pre="-list=" in front.
_varnox_value_word() {
  local cur=${COMP_WORDS[COMP_CWORD]} before=${COMP_WORDS[COMP_CWORD-1]}
  opt= val= pre=
  if [[ $cur == = ]] && ((COMP_CWORD >= 2)); then
    opt=$before
  elif [[ $before == = ]] && ((COMP_CWORD >= 3)); then
    opt=${COMP_WORDS[COMP_CWORD-2]} val=$cur
  elif [[ $cur == -*=* ]]; then
    opt=${cur%%=*} val=${cur#*=} pre=${cur%%=*}=
  else
    return 1
  fi
  [[ $opt == -* ]] || return 1
  opt=${opt,,}
}

# Adds the files and directories (kind f) or the directories only (kind d)
# whose names begin with the value to COMPREPLY, each with the prefix in
# front. With a prefix bash cannot tell a directory from the reply, so its
# "/" is added here and no space follows it.
# (Replies are read line by line: a name may hold blanks or "*".)
_varnox_paths() {
  local kind=$1 value=$2 prefix=$3 path
  while IFS= read -r path; do
    if [[ -n $prefix && -d $path && $path != */ ]]; then
      path+=/
      compopt -o nospace 2>/dev/null
    fi
    COMPREPLY+=("$prefix$path")
  done < <(compgen -"$kind" -- "$value")
}

# Sets COMPREPLY to the words of the list that begin with the given text.
# They are no file names, so bash must not quote them ("-exclude\=");
# switch words that end in "=" wait for their value: no space after them.
_varnox_words() {
  mapfile -t COMPREPLY < <(compgen -W "$1" -- "$2")
  compopt +o filenames 2>/dev/null
  if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *= ]]; then
    compopt -o nospace 2>/dev/null
  fi
}

_varnox() {
  local cur=${COMP_WORDS[COMP_CWORD]} opt val pre
  local IFS=$' \t\n'
  local switches="-? -help --help -all -cde -del -remove -heur -file= -list= -list=- -null -log -log=
    -logall -logdel -stdout -debug -quiet -threads= -json -json= -exclude= -maxsize= -move=
    -nounpack -unpackdepth= -unpacksize= -unpacktotal= -unpackcount= -unpackratio= -unpackcheck=
    -version --version"
  COMPREPLY=()
  if _varnox_value_word; then
    case $opt in
      -list)
        [[ -z $val || $val == - ]] && COMPREPLY+=("$pre-")  # the list on standard input
        _varnox_paths f "$val" "$pre"
        ;;
      -file|-log|-json|-exclude) _varnox_paths f "$val" "$pre" ;;
      -move) _varnox_paths d "$val" "$pre" ;;
    esac
    return
  fi
  case $cur in
    -*) _varnox_words "$switches" "$cur" ;;
    # Any word that names an existing file or directory is a target.
    *) _varnox_paths f "$cur" "" ;;
  esac
}

_varnox_sig() {
  local cur=${COMP_WORDS[COMP_CWORD]} opt val pre i plain=0
  local IFS=$' \t\n'
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    _varnox_words "build dump trojan key import help" "$cur"
    return
  fi
  if _varnox_value_word; then
    case $opt in
      --type) _varnox_words "wsm irc trj" "$val"; COMPREPLY=("${COMPREPLY[@]/#/$pre}") ;;
      --clean) _varnox_paths d "$val" "$pre" ;;
      --wsm|--irc|--sources|--clean-keys) _varnox_paths f "$val" "$pre" ;;
    esac
    return
  fi
  # The plain words before the cursor: options and their split values are not counted.
  for ((i = 2; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*|=) ;;
      *) [[ ${COMP_WORDS[i-1]} == = ]] || ((plain++)) ;;
    esac
  done
  case ${COMP_WORDS[1]} in
    build)
      case $cur in
        -*) _varnox_words "--type=" "$cur" ;;
        *) _varnox_paths f "$cur" "" ;;
      esac
      ;;
    trojan)
      case $cur in
        -*) _varnox_words "--name= --row=" "$cur" ;;
        *) _varnox_paths f "$cur" "" ;;
      esac
      ;;
    key)
      if ((plain == 0)); then
        _varnox_words "irc wsm trj" "$cur"
      else
        _varnox_paths f "$cur" ""
      fi
      ;;
    import)
      case $cur in
        -*) _varnox_words "--clean= --wsm= --irc= --sources= --min-wsm-left= --min-irc-key= --clean-keys= --held-out= --trj= --family-prefix=" "$cur" ;;
        *)
          # SAMPLES is a folder, MANIFEST a file.
          if ((plain == 0)); then
            _varnox_paths d "$cur" ""
          elif ((plain == 1)); then
            _varnox_paths f "$cur" ""
          fi
          ;;
      esac
      ;;
    help) ;;
    *) _varnox_paths f "$cur" "" ;;
  esac
}

complete -o filenames -F _varnox varnox
complete -o filenames -F _varnox_sig varnox-sig
