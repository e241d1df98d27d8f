#!/usr/bin/env bash
# Seeds of fuzz_listing: track 18 (BAM and directory) of D64 images made with
# cc1541: an empty disk, one with a few files of every type, and one with
# locked and unclosed files.
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '\001\010\000\000' > "$work/f.prg"
cc1541 -q -n empty "$work/empty.d64" >/dev/null
cc1541 -q -n files -i ab -f one -w "$work/f.prg" -f two -T SEQ -w "$work/f.prg" \
    -f three -T USR -w "$work/f.prg" "$work/files.d64" >/dev/null
cc1541 -q -n marks -f locked -P -w "$work/f.prg" -f open -O -w "$work/f.prg" \
    "$work/marks.d64" >/dev/null
for d in empty files marks; do
    dd if="$work/$d.d64" of="$out/$d.t18" bs=256 skip=357 count=19 status=none
done
