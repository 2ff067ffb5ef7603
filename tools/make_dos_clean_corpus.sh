#!/bin/bash
# Builds the clean DOS and Windows corpus that varnox-sig import checks DOS
# entry-code records against: the MZ programs, PE stubs and DOS boot and
# COM programs that Debian ships.
#
#   tools/make_dos_clean_corpus.sh OUTPUT_DIR
#
# OUTPUT_DIR gets system/ (copies from this machine), debs/PACKAGE/ (the
# programs of the packages below) and MANIFEST.tsv (the package versions and
# the sha256 of every .deb used), so a later run can tell whether it saw the
# same corpus. A file is kept when it begins with "MZ" or "ZM", or when its
# name ends in a DOS, UEFI or Windows program's extension. Needs apt-get and dpkg-deb.
# Nothing here is run by the tests.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTPUT_DIR" >&2
  exit 2
fi
out=$1
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Debian 12 packages that carry DOS programs (the boot loaders' DOS
# installers and COM modules), UEFI programs and Windows PE files with
# their DOS stubs (Wine's libraries, installer stubs, self-extractor heads,
# Python's script launchers, .NET assemblies).
packages=(
  syslinux-common
  syslinux-efi
  isolinux
  pxelinux
  grub-efi-amd64-bin
  grub-efi-ia32-bin
  memtest86+
  ovmf
  shim-unsigned
  ipxe
  libwine
  wine64
  p7zip-full
  nsis
  nsis-common
  python3-distlib
  python3-setuptools
  libmono-corlib4.5-cil
  libmono-system4.0-cil
  gnu-efi
  efitools
)

# Keeps regular files below $1 that look like DOS or Windows programs, in $2
# with their paths.
copy_programs() {
  local from=$1 to=$2
  [ -d "$from" ] || return 0
  python3 - "$from" "$to" <<'PY'
import os, shutil, sys
src, dst = sys.argv[1], sys.argv[2]
exts = ('.com', '.exe', '.sys', '.ovl', '.dll', '.efi', '.c32', '.sfx')
for root, dirs, files in os.walk(src):
    for name in files:
        path = os.path.join(root, name)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        keep = name.lower().endswith(exts)
        if not keep:
            try:
                with open(path, 'rb') as f:
                    keep = f.read(2) in (b'MZ', b'ZM')
            except OSError:
                continue
        if keep and os.path.getsize(path) > 0:
            target = os.path.join(dst, os.path.relpath(path, src))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(path, target)
PY
}

rm -rf "$out/system" "$out/debs"
mkdir -p "$out/system" "$out/debs" "$out/.download"

for dir in /usr/lib /usr/share /boot; do
  [ -d "$dir" ] || continue
  copy_programs "$dir" "$out/system${dir}"
done

printf 'package\tversion\tsha256\n' > "$out/MANIFEST.tsv"
cd "$out/.download"
for package in "${packages[@]}"; do
  rm -f ./*.deb
  if ! apt-get download -q "$package" >/dev/null 2>&1; then
    echo "skipped $package: not in the archive" >&2
    continue
  fi
  deb=$(ls ./*.deb)
  version=$(dpkg-deb -f "$deb" Version)
  sum=$(sha256sum "$deb" | cut -d' ' -f1)
  printf '%s\t%s\t%s\n' "$package" "$version" "$sum" >> "$out/MANIFEST.tsv"
  rm -rf unpacked
  dpkg-deb -x "$deb" unpacked
  copy_programs unpacked "$out/debs/$package"
  rm -rf unpacked "$deb"
done
cd "$out"
rmdir .download 2>/dev/null || true

echo "clean DOS corpus in $out: $(find "$out/system" "$out/debs" -type f | wc -l) files"
