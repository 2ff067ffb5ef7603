#!/usr/bin/env bash
# Installs the build into a fresh prefix and scans from another directory;
# then builds the Debian package, checks its contents (and lints it where
# lintian is installed), unpacks it into a clean folder, scans from there and
# runs its bash completion through a table of command lines. Each scan also
# opens a zip, which only the installed container module can read.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "$*" >&2; exit 1; }

scan_demo() {  # program: the demo scan must find the demo's samples (exit 5)
  local program=$1 code=0
  (cd / && "$program" "$build/demo" > "$work/out.txt") || code=$?
  if [[ $code != 5 ]] || ! grep -q "EICAR-Test-File" "$work/out.txt"; then
    echo "$program: exit $code" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  # The zip's member is found: the program found and loaded its module.
  code=0
  (cd / && "$program" "$work/zip" > "$work/out.txt") || code=$?
  if [[ $code != 5 ]] || ! grep -q "sample.zip//docs/eicar.com *EICAR-Test-File" "$work/out.txt"; then
    echo "$program on a zip: exit $code" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
}

# A zip holding the EICAR test file, assembled here from two pieces so that
# no file of the source tree holds it whole.
mkdir -p "$work/zip"
python3 -c '
import sys, zipfile
eicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("docs/eicar.com", eicar)
' "$work/zip/sample.zip"

# The files of an install below its prefix (the package's below /usr).
installed=(bin/varnox bin/varnox-sig lib/varnox/varnox-containers.so share/varnox/virscan.wsm share/varnox/virscan.irc
           share/varnox/virscan.trj share/varnox/virscan.ent share/man/man1/varnox.1.gz share/man/man1/varnox-sig.1.gz
           share/doc/varnox/copyright share/doc/varnox/changelog.gz
           share/bash-completion/completions/varnox share/bash-completion/completions/varnox-sig)

cmake --install "$build" --prefix "$work/prefix" > /dev/null
for f in "${installed[@]}"; do
  [[ -e $work/prefix/$f ]] || fail "not installed: $f"
done
# An install keeps the build's binaries as they are, debug information and all.
cmp -s "$build/varnox" "$work/prefix/bin/varnox" || fail "the installed varnox is not the built one"
for page in varnox varnox-sig; do
  MANWIDTH=80 man -l "$work/prefix/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "EXIT STATUS" \
    || fail "man -l shows no EXIT STATUS in the installed $page.1.gz"
done
scan_demo "$work/prefix/bin/varnox"

(cd "$build" && cpack -G DEB > "$work/cpack.txt" 2>&1) || { cat "$work/cpack.txt" >&2; exit 1; }
deb=$(ls -t "$build"/varnox_*.deb | head -1)
dpkg-deb -c "$deb" > "$work/contents.txt"
for f in "${installed[@]}"; do
  grep -q " ./usr/$f\$" "$work/contents.txt" || { cat "$work/contents.txt" >&2; fail "$deb lacks /usr/$f"; }
done
! grep -q '/man/.*\.1$' "$work/contents.txt" || fail "$deb holds a manual page that is not gzipped"
dpkg-deb -x "$deb" "$work/root"
for binary in bin/varnox bin/varnox-sig lib/varnox/varnox-containers.so; do
  sections=$(readelf -S -W "$work/root/usr/$binary")
  ! grep -q -e '\.symtab' -e '\.debug_' <<< "$sections" || fail "/usr/$binary in $deb is not stripped"
done
# The program needs neither container library itself; the module needs both.
needed=$(readelf -d -W "$work/root/usr/bin/varnox")
! grep -q -e libarchive -e libgmime <<< "$needed" || fail "/usr/bin/varnox links a container library"
needed=$(readelf -d -W "$work/root/usr/lib/varnox/varnox-containers.so")
grep -q libarchive <<< "$needed" && grep -q libgmime <<< "$needed" \
  || fail "the container module does not link its libraries: $needed"
# The changelog's latest entry is this version.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libarchive13 libgmime-3.0-0; do
  grep -q "$library" <<< "$depends" || fail "$deb does not depend on $library: $depends"
done
version=$(dpkg-deb -f "$deb" Version)
entry=$(gzip -dc "$work/root/usr/share/doc/varnox/changelog.gz" | head -1)
[[ $entry == "varnox ($version) "* ]] || fail "changelog.gz begins with '$entry', the package is $version"

if command -v lintian > /dev/null; then
  if ! lintian --tag-display-limit 0 --fail-on error,warning "$deb" > "$work/lintian.txt" 2>&1 ||
     grep -q '^[EW]: ' "$work/lintian.txt"; then
    cat "$work/lintian.txt" >&2
    fail "lintian finds errors or warnings in $deb"
  fi
else
  echo "lintian is not installed: the package is not linted"
fi
scan_demo "$work/root/usr/bin/varnox"

# Completion: each case is the words of a command line, the last one under
# the cursor ("" for an empty one), then "=>" and the replies in sorted
# order, separated by "|". bash splits "-list=al" at "=" into "-list" "=" "al"
# (the split form); a whole "-list=al" is what it passes when "=" is no word
# break. Run in a folder of two directories and three files.
mkdir -p "$work/cwd/album" "$work/cwd/quarantine"
touch "$work/cwd/alpha.txt" "$work/cwd/beta.lst" "$work/cwd/gamma list.txt"
cases=(
  'varnox -logd                       => -logdel'
  'varnox -q                          => -quiet'
  'varnox --h                         => --help'
  'varnox --v                         => --version'
  'varnox -exc                        => -exclude='
  'varnox -list = al                  => album|alpha.txt'
  'varnox -list =                     => -|album|alpha.txt|beta.lst|gamma list.txt|quarantine'
  'varnox -list=al                    => -list=album/|-list=alpha.txt'
  'varnox -LIST = be                  => beta.lst'
  'varnox -file = be                  => beta.lst'
  'varnox -log = ga                   => gamma list.txt'
  'varnox -json = al                  => album|alpha.txt'
  'varnox -json=be                    => -json=beta.lst'
  'varnox -exclude = al               => album|alpha.txt'
  'varnox -move =                     => album|quarantine'
  'varnox -move = q                   => quarantine'
  'varnox -move=q                     => -move=quarantine/'
  'varnox -threads = 1                => '
  'varnox al                          => album|alpha.txt'
  'varnox -all be                     => beta.lst'
  'varnox-sig im                      => import'
  'varnox-sig import --cl             => --clean-keys=|--clean='
  'varnox-sig import --min            => --min-irc-key=|--min-wsm-left='
  'varnox-sig import al               => album'
  'varnox-sig import album b          => beta.lst'
  'varnox-sig import --clean = q      => quarantine'
  'varnox-sig import --clean = q al   => album'
  'varnox-sig import --clean-keys = b => beta.lst'
  'varnox-sig import --wsm=be         => --wsm=beta.lst'
  'varnox-sig build --type = t        => trj'
  'varnox-sig build --type=w          => --type=wsm'
  'varnox-sig key w                   => wsm'
  'varnox-sig key wsm be              => beta.lst'
)
cat > "$work/complete.sh" <<'EOF'
source "$1"; shift
status=0
for case in "$@"; do
  line=${case%%=>*}
  line=${line%"${line##*[! ]}"}
  eval "COMP_WORDS=($line)"
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  want=${case#*=> }
  if [[ $got != "$want" ]]; then
    echo "completion of '$line': got '$got', want '$want'" >&2
    status=1
  fi
done
exit $status
EOF
(cd "$work/cwd" && bash --norc "$work/complete.sh" "$work/root/usr/share/bash-completion/completions/varnox" "${cases[@]}") \
  || fail "completion failed"
echo "install and package: ok"
