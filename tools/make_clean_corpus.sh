#!/bin/bash
# Builds the clean corpus that varnox-sig import checks new keys against: the
# HTML, JS, batch and INI files a Debian machine carries or can fetch.
#
#   tools/make_clean_corpus.sh OUTPUT_DIR
#
# OUTPUT_DIR gets system/ (copies from this machine), debs/PACKAGE/ (the
# unpacked documentation packages below) and MANIFEST.tsv (the package
# versions and the sha256 of every .deb used), so a later run can tell
# whether it saw the same corpus. Needs apt-get and dpkg-deb, no root.
# Nothing here is run by the tests.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTPUT_DIR" >&2
  exit 2
fi
out=$1
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Documentation and library packages of Debian 12, chosen for their many web
# pages, scripts, batch and INI files. Exact names: the corpus is the same on
# every machine that can reach the same archive.
packages=(
  apache2-doc
  python3.11-doc
  git-doc
  debian-reference-en
  cmake-doc
  nodejs-doc
  sphinx-doc
  ruby3.1-doc
  postgresql-doc-15
  bash-doc
  libjs-jquery
  libjs-jquery-ui
  libjs-bootstrap4
  libjs-mathjax
  php8.2-common
  ant
)

# The extensions the script engines examine in such files.
wanted=(-iname '*.htm' -o -iname '*.html' -o -iname '*.js' -o -iname '*.bat' -o -iname '*.cmd'
        -o -iname '*.ini')

# Copies the wanted regular files below $1 into $2, keeping their paths.
copy_wanted() {
  local from=$1 to=$2
  [ -d "$from" ] || return 0
  (cd "$from" && find . -type f \( "${wanted[@]}" \) -print0) |
    while IFS= read -r -d '' f; do
      mkdir -p "$to/$(dirname "$f")"
      cp -p "$from/$f" "$to/$f"
    done
}

rm -rf "$out/system" "$out/debs"
mkdir -p "$out/system" "$out/debs" "$out/.download"

for dir in /usr/share/doc /usr/share/javascript /usr/lib/python3 /usr/lib/python3.* \
           /usr/local/lib/python3.* /usr/lib/node_modules /usr/share/nodejs \
           /usr/local/lib/node_modules; do
  [ -d "$dir" ] || continue
  copy_wanted "$dir" "$out/system${dir}"
done

printf 'package\tversion\tsha256\n' > "$out/MANIFEST.tsv"
cd "$out/.download"
for package in "${packages[@]}"; do
  rm -f ./*.deb
  apt-get download -q "$package" >/dev/null
  deb=$(ls ./*.deb)
  version=$(dpkg-deb -f "$deb" Version)
  sum=$(sha256sum "$deb" | cut -d' ' -f1)
  printf '%s\t%s\t%s\n' "$package" "$version" "$sum" >> "$out/MANIFEST.tsv"
  rm -rf unpacked
  dpkg-deb -x "$deb" unpacked
  copy_wanted unpacked "$out/debs/$package"
  rm -rf unpacked "$deb"
done
cd "$out"
rmdir .download 2>/dev/null || true

echo "clean corpus in $out: $(find "$out/system" "$out/debs" -type f | wc -l) files"
