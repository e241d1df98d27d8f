#!/usr/bin/env bash
# Seeds of fuzz_fsdevice_p00: P00 files written by cbmconvert from native
# files (a PRG, a SEQ) and a REL container with a record length.
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '\001\010hello' > "$work/hello world.prg"
printf 'some text\r' > "$work/notes.seq"
(cd "$work" && cbmconvert -v0 -P -n "hello world.prg" notes.seq >/dev/null 2>&1)
for f in "$work"/*.[ps]00; do
    cp "$f" "$out/$(basename "$f")"
done
printf 'C64File\000DATA\000\000\000\000\000\000\000\000\000\000\000\000\000\021ABCDEFGHIJKLMNOPQ' \
    > "$out/data.r00"
