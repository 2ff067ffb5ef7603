#!/usr/bin/env bash
# Sharded scan with coreutils and findutils only: the file list of a tree is
# split into shards, several varnox processes scan them side by side
# (xargs -P), and the merged JSON reports must hold exactly the findings of
# one run over the whole tree, with totals that add up to its totals. Where
# GNU parallel is installed, the README's recipe with it must do the same.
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

# The README's one-machine recipe, with blocks of 17 names instead of 5,000 so
# that this tree makes several. parallel's own status counts the workers that
# did not exit 0, which every worker with findings does; each worker's totals
# say whether it failed.
if ! parallel --version 2>/dev/null | grep -q '^GNU parallel'; then
  echo "GNU parallel is not installed: its recipe is not tested"
  exit 0
fi
find "$tree" -type f -print0 |
  PATH=$build:$PATH parallel --pipe --recend '\0' -N 17 -j 4 varnox -list=- -null -json -threads=1 \
  > "$work/parallel.json" || true
workers=$(grep -c '"kind":"totals"' "$work/parallel.json" || true)
[[ $workers -gt 1 ]] || { echo "GNU parallel ran $workers worker(s), not several" >&2; exit 1; }
if sed -n 's/.*"kind":"totals".*"exit_code":\([0-9]*\).*/\1/p' "$work/parallel.json" | grep -q -v -x -e 0 -e 5; then
  echo "a worker of GNU parallel failed:" >&2
  grep '"kind":"totals"' "$work/parallel.json" >&2
  exit 1
fi
findings "$work/parallel.json" > "$work/parallel.findings"
if ! cmp -s "$work/single.findings" "$work/parallel.findings"; then
  echo "the workers of GNU parallel found something else:" >&2
  diff "$work/single.findings" "$work/parallel.findings" >&2 || true
  exit 1
fi
sum=0
while read -r n; do sum=$((sum + n)); done < <(sed -n 's/.*"kind":"totals".*"checked":\([0-9]*\).*/\1/p' "$work/parallel.json")
[[ $sum == "$(total checked "$work/single.json")" ]] || { echo "GNU parallel's workers checked $sum files" >&2; exit 1; }
echo "GNU parallel: $workers workers, the same findings"
