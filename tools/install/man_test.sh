#!/usr/bin/env bash
# The manual pages render with man and with groff without a single warning.
set -euo pipefail
dir=$1
for page in "$dir"/varnox.1 "$dir"/varnox-sig.1; do
  warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
  if [[ -n $warnings ]]; then
    echo "$page: $warnings" >&2
    exit 1
  fi
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "EXIT STATUS" || { echo "$page: man -l shows no EXIT STATUS" >&2; exit 1; }
done
# Every switch of the usage screen has its entry in the page.
for switch in -all -cde -del -remove -heur -file= -list= -log -logall -logdel -stdout -debug -help \
              -threads= -json -null -exclude= -maxsize= -move= -version; do
  MANWIDTH=200 man -l "$dir/varnox.1" 2>/dev/null | grep -q -- "$switch" || { echo "varnox.1 lacks $switch" >&2; exit 1; }
done
echo "man pages: ok"
