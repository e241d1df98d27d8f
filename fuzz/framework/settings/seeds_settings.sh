#!/usr/bin/env bash
# Seeds of fuzz_settings: the settings files that broke the reader.
set -euo pipefail
out=$1 testdata=$3
cp "$testdata"/robustness/*.rc "$out/" 2>/dev/null || true
chmod -R u+w "$out"
