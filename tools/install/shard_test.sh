#!/usr/bin/env bash
# Sharded scan with coreutils and findutils only: the file list of a tree is
# split into shards, several varnox processes scan them side by side
# (xargs -P), and the merged JSON reports must hold exactly the findings of
# one run over the whole tree, with totals that add up to its totals.
set -euo pipefail
build=$(cd "$1" && pwd)
varnox=$build/varnox
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree with findings of every engine: copies of the demo folder, clean
# files between them, and a name with a newline.
tree=$work/tree
for i in 1 2 3 4 5; do
  mkdir -p "$tree/part$i/clean"
  cp "$build"/demo/* "$tree/part$i/"
  for j in $(seq 1 20); do echo "clean text $i $j" > "$tree/part$i/clean/file$j.txt"; done
done
cp "$build/demo/eicar.com" "$tree/part1/new
line.com"

# The findings of a report (everything but the totals), one per line, sorted.
findings() { grep -h -v '"kind":"totals"' "$@" | LC_ALL=C sort; }
# A field of the totals line.
total() { sed -n 's/.*"kind":"totals".*"'"$1"'":\([0-9]*\).*/\1/p' "$2"; }

code=0
"$varnox" "$tree" -json > "$work/single.json" || code=$?
[[ $code == 5 ]] || { echo "single run: exit $code" >&2; exit 1; }

find "$tree" -type f -print0 > "$work/all.list"
mkdir "$work/shards"
split -t '\0' -l 17 "$work/all.list" "$work/shards/list."
ls "$work"/shards/list.* | xargs -P 3 -I{} sh -c '"$0" -list=- -null -json < "$1" > "$1.json"; [ $? -le 5 ]' "$varnox" {}

shards=$(ls "$work"/shards/*.json | wc -l)
[[ $shards -gt 3 ]] || { echo "only $shards shards" >&2; exit 1; }
findings "$work/single.json" > "$work/single.findings"
findings "$work"/shards/*.json > "$work/sharded.findings"
if ! cmp -s "$work/single.findings" "$work/sharded.findings"; then
  echo "the shards found something else:" >&2
  diff "$work/single.findings" "$work/sharded.findings" >&2 || true
  exit 1
fi
for field in checked found bytes; do
  sum=0
  for report in "$work"/shards/*.json; do sum=$((sum + $(total "$field" "$report"))); done
  whole=$(total "$field" "$work/single.json")
  [[ $sum == "$whole" ]] || { echo "$field: shards add up to $sum, one run has $whole" >&2; exit 1; }
done
echo "sharded scan: $shards shards, $(wc -l < "$work/single.findings") findings, totals add up"
