#!/usr/bin/env bash
# Seeds of fuzz_p64: a P64 of our creator with one formatted track, and a bare header.
set -euo pipefail
out=$1
binary=$2
OKRA_FUZZ_MAKE_SEEDS="$out" "$binary"
{ printf 'P64-1541'; head -c 16 /dev/zero; } >"$out/header-only"
