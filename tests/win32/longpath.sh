#!/usr/bin/env bash
# A program whose full name passes MAX_PATH (260) gets it whole: GetModuleFileNameW cuts a name off at
# its buffer's length. Wine starts such a program only from Unix, so this runs the test program's print
# mode from a folder of that depth, with letters outside ASCII in it, from another folder.
#
#   longpath.sh TST_MODULEFILE_EXE      (with WINEPREFIX set)
set -euo pipefail
exe=${1:?usage: longpath.sh TST_MODULEFILE_EXE}

work=$(mktemp -d /tmp/zoppel-longpath.XXXXXX)
trap 'rm -rf "$work"' EXIT

folder=$work
for i in 1 2 3 4 5 6; do
    folder+="/$i-koffiehoek-café-ë-$(printf 'k%.0s' $(seq 40))"
done
mkdir -p "$folder"
cp "$exe" "$folder/zoppel.exe"
expected="Z:$folder/zoppel.exe"
[ ${#expected} -gt 260 ] || { echo "FAIL: the name is only ${#expected} characters" >&2; exit 1; }

got=$(cd / && wine "$folder/zoppel.exe" --print-module-file-name)
if [ "$got" != "$expected" ]; then
    printf 'FAIL: expected %s\n      got      %s\n' "$expected" "$got" >&2
    exit 1
fi
echo "PASS: a name of ${#expected} characters came back whole"
