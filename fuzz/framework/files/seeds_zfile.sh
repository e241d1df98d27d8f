#!/usr/bin/env bash
# Seeds of fuzz_zfile: a small file packed in each kind the target names by its
# first byte (0 .gz, 2 .bz2, 4 .zip, 5 .tgz).
set -euo pipefail
out=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'READY.\nLOAD"*",8,1\n' >"$scratch/in.prg"
{ printf '\x00'; gzip -9c "$scratch/in.prg"; } >"$out/gz"
if command -v bzip2 >/dev/null; then { printf '\x02'; bzip2 -c "$scratch/in.prg"; } >"$out/bz2"; fi
if command -v zip >/dev/null; then
  (cd "$scratch" && zip -q in.zip in.prg) && { printf '\x04'; cat "$scratch/in.zip"; } >"$out/zip"
fi
(cd "$scratch" && tar -czf in.tgz in.prg) && { printf '\x05'; cat "$scratch/in.tgz"; } >"$out/tgz"
