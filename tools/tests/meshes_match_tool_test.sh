#!/bin/sh
# The committed mesh definitions are exactly what tools/make_meshes.py writes: a change to the tool
# that was not run, or a hand edit of a generated file, fails here.
set -eu
root=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 "$root/tools/make_meshes.py" --output "$out"
diff -r "$out" "$root/data/meshes"
echo "data/meshes matches tools/make_meshes.py"
