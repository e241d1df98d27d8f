#!/usr/bin/env bash
# Fuzzes one target for a bounded time: run_fuzz.sh BINARY CORPUS FINDINGS [-max_len=N] [SEEDDIR...]
# OKRA_FUZZ_SECONDS (default 30) bounds the run, OKRA_FUZZ_TIMEOUT (default 20)
# the seconds one input may take.  Exits non-zero on any finding.
set -euo pipefail
binary=$1
corpus=$2
findings=$3
shift 3
mkdir -p "$corpus" "$findings"
name=$(basename "$binary")
# Each target works in its own scratch directory (HOME and TMPDIR), so that
# nothing of the user's settings is read and temporary files are removed.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/okra-$name.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/tmp"
export HOME="$scratch/home" TMPDIR="$scratch/tmp"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$binary" -max_total_time="${OKRA_FUZZ_SECONDS:-30}" -timeout="${OKRA_FUZZ_TIMEOUT:-20}" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$name-" \
    "$corpus" "$@"
