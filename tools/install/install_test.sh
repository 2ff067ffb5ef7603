#!/usr/bin/env bash
# Installs the build into a fresh prefix and scans from another directory;
# then builds the Debian package, checks its contents, unpacks it into a
# clean folder and scans from there.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scan_demo() {  # program: the demo scan must find the demo's samples (exit 5)
  local program=$1 code=0
  (cd / && "$program" "$build/demo" > "$work/out.txt") || code=$?
  if [[ $code != 5 ]] || ! grep -q "EICAR-Test-File" "$work/out.txt"; then
    echo "$program: exit $code" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
}

cmake --install "$build" --prefix "$work/prefix" > /dev/null
for f in bin/varnox bin/varnox-sig share/varnox/virscan.wsm share/varnox/virscan.irc \
         share/varnox/virscan.trj share/man/man1/varnox.1 share/man/man1/varnox-sig.1 \
         share/bash-completion/completions/varnox share/bash-completion/completions/varnox-sig; do
  [[ -e $work/prefix/$f ]] || { echo "not installed: $f" >&2; exit 1; }
done
scan_demo "$work/prefix/bin/varnox"

(cd "$build" && cpack -G DEB > "$work/cpack.txt") || { cat "$work/cpack.txt" >&2; exit 1; }
deb=$(ls -t "$build"/varnox_*.deb | head -1)
dpkg-deb -c "$deb" > "$work/contents.txt"
for f in ./usr/bin/varnox ./usr/bin/varnox-sig ./usr/share/varnox/virscan.wsm ./usr/share/man/man1/varnox.1; do
  grep -q " $f\$" "$work/contents.txt" || { echo "$deb lacks $f" >&2; cat "$work/contents.txt" >&2; exit 1; }
done
dpkg-deb -x "$deb" "$work/root"
scan_demo "$work/root/usr/bin/varnox"
# The completion script loads and completes a switch.
bash -c "source '$work/root/usr/share/bash-completion/completions/varnox'; COMP_WORDS=(varnox -logd); COMP_CWORD=1; _varnox; [[ \${COMPREPLY[*]} == -logdel ]]" \
  || { echo "completion of -logd failed" >&2; exit 1; }
echo "install and package: ok"
