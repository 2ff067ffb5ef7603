# bash completion for varnox and varnox-sig.

_varnox() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local switches="-? -help -all -cde -del -remove -heur -file= -list= -list=- -null -log -log= -logall -logdel -stdout -debug -threads= -json -json= -exclude= -maxsize= -move= -version"
  case $cur in
    -file=*|-list=*|-log=*|-json=*|-exclude=*)
      local prefix=${cur%%=*}= value=${cur#*=}
      COMPREPLY=($(compgen -f -- "$value" | sed "s|^|$prefix|"))
      ;;
    -move=*)
      local value=${cur#*=}
      COMPREPLY=($(compgen -d -- "$value" | sed "s|^|-move=|"))
      ;;
    -*)
      COMPREPLY=($(compgen -W "$switches" -- "$cur"))
      ;;
    *)
      COMPREPLY=($(compgen -d -- "$cur"))
      ;;
  esac
}

_varnox_sig() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "build dump trojan key help" -- "$cur"))
    return
  fi
  case ${COMP_WORDS[1]} in
    build) COMPREPLY=($(compgen -W "--type=wsm --type=irc --type=trj" -- "$cur") $(compgen -f -- "$cur")) ;;
    trojan) COMPREPLY=($(compgen -W "--name= --row=" -- "$cur") $(compgen -f -- "$cur")) ;;
    key)
      if ((COMP_CWORD == 2)); then
        COMPREPLY=($(compgen -W "irc wsm trj" -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    *) COMPREPLY=($(compgen -f -- "$cur")) ;;
  esac
}

complete -o filenames -F _varnox varnox
complete -o filenames -F _varnox_sig varnox-sig
