#!/bin/sh
# Makes the manual: make_manual.sh PANDOC GROFF OUT.pdf SOURCE.md...
# The PDF is written beside OUT and renamed into place once it is whole.
# The text is set in Times, Courier and Symbol, which every PDF reader has
# built in, so groff needs no font file. A manual that cannot be made does
# not stop the build: one line says why, and the test suite, which checks
# that the manual is there, fails.
set -u
pandoc=$1 groff=$2 out=$3
shift 3
mkdir -p "$(dirname "$out")"
rm -f "$out"
fail() {
    echo "okra.pdf not built: $1" >&2
    rm -f "$out.ms" "$out.tmp"
    exit 0
}
"$pandoc" -f gfm -s -t ms -V fontfamily=T --metadata title=OKRA -o "$out.ms" "$@" 2> "$out.log" ||
    fail "pandoc failed: $(grep -v '^\s*$' "$out.log" | head -n 1)"
# groff warns about every wide table and long line; only its first complaint
# that is no warning is shown when it fails.
if ! "$groff" -ms -e -t -Tpdf -k -Kutf8 "$out.ms" > "$out.tmp" 2> "$out.log"; then
    why=$(grep -v 'warning' "$out.log" | grep -v "table wider than line width" | grep -v '^\s*$' | head -n 1)
    fail "groff failed: ${why:-see $out.log}"
fi
rm -f "$out.ms" "$out.log"
mv "$out.tmp" "$out"
