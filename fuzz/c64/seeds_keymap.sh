#!/usr/bin/env bash
# Seeds of fuzz_keymap: the shipped keymaps and the keymaps that broke the reader.
set -euo pipefail
out=$1 testdata=$3
data=$(cd "$(dirname "$0")/../../data" && pwd)
cp "$data"/C64/*.okm "$out/"
cp "$testdata"/robustness/*.okm "$out/" 2>/dev/null || true
chmod u+w "$out"/*
# The self-including maps, naming the input itself.
for f in k2 k3; do
  [ -f "$out/$f.okm" ] && sed "s/$f\.okm/in.okm/" "$out/$f.okm" >"$out/$f-self.okm"
done
true
