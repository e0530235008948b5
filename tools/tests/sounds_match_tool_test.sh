#!/bin/sh
# The committed sound set is exactly what tools/make_sounds.py writes: a change to the tool that was
# not run, or a hand edit of a generated file, fails here. Without one of the programs the tool runs
# (oggenc, flac, espeak-ng) the tool names it and this test fails rather than passing.
set -eu
root=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 "$root/tools/make_sounds.py" --output "$out"
diff -r "$out" "$root/data/audio"
echo "data/audio matches tools/make_sounds.py"
