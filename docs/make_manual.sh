#!/bin/sh
# Makes the manual: make_manual.sh PANDOC GROFF OUT.pdf SOURCE.md...
# The PDF is written beside OUT and renamed into place once it is whole.
set -eu
pandoc=$1 groff=$2 out=$3
shift 3
mkdir -p "$(dirname "$out")"
"$pandoc" -f gfm -s -t ms --metadata title=OKRA -o "$out.ms" "$@"
# groff warns about every wide table and long line; its messages are shown
# only when it fails.
if ! "$groff" -ms -e -t -Tpdf -k -Kutf8 "$out.ms" > "$out.tmp" 2> "$out.log"; then
    cat "$out.log" >&2
    exit 1
fi
rm -f "$out.ms" "$out.log"
mv "$out.tmp" "$out"
