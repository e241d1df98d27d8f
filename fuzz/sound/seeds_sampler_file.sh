#!/usr/bin/env bash
# Seeds of the sampler file reader: short sox-made files of every format.
# Usage: seeds_sampler_file.sh OUTDIR FUZZ_BINARY TESTDATA
set -euo pipefail
out=$1
command -v sox > /dev/null || exit 0
make() { sox -n -r 8000 -c "$1" $2 "$out/$3" synth 0.01 sine 500 vol 0.5 2> /dev/null || true; }
make 1 "-b 16" a.wav
make 2 "-b 8" b.wav
make 1 "-e floating-point -b 32" c.wav
make 1 "-e a-law" d.wav
make 2 "-b 16" e.aiff
make 1 "-e floating-point -b 32" f.aifc
make 1 "-e u-law" g.aifc
make 1 "" h.8svx
make 1 "-b 8" i.voc
make 1 "-b 16" j.voc
