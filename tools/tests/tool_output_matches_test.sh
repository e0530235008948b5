#!/bin/sh
# The committed output of one of our Python data tools is exactly what the tool writes:
#   tool_output_matches_test.sh <source root> <tool under tools/> <data folder under data/>
# A change to the tool that was not run, or a hand edit of a generated file, fails here. A tool that
# needs a program which is not installed names it and fails, so this test fails rather than passing.
set -eu
root=$1
tool=$2
folder=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 "$root/tools/$tool" --output "$out"
diff -r "$out" "$root/data/$folder"
echo "data/$folder matches tools/$tool"
