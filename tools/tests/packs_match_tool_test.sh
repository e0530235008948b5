#!/bin/sh
# The committed ship packs are exactly what hv_packtool writes from the committed mesh definitions:
# a change to the tool or to a definition that was not followed by a run of the tool fails here.
set -eu
tool=$1
root=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$tool" --data "$root/data" --output "$out" > /dev/null
for ship in fighter bomber; do
  cmp "$out/$ship/$ship.hvpack" "$root/data/models/$ship/$ship.hvpack"
done
echo "data/models packs match hv_packtool"
