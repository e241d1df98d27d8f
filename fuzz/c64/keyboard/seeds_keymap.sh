#!/usr/bin/env bash
# Seeds of fuzz_keymap: the shipped keymaps and the keymaps that broke the reader.
set -euo pipefail
out=$1 testdata=$3
data=$(cd "$(dirname "$0")/../../../data" && pwd)
cp "$data"/C64/*.okm "$out/"
cp "$testdata"/robustness/*.okm "$out/" 2>/dev/null || # Keys GDK names by their character although the character has an older key
# of its own (or a key without a name): the name must read back as the key.
printf 'partdifferential 1 1 0\nEcuSign 1 2 0\nSinh_n 1 3 0\n' >"$out/unicode-names.okm"
true
chmod u+w "$out"/*
# The self-including maps, naming the input itself.
for f in k2 k3; do
  [ -f "$out/$f.okm" ] && sed "s/$f\.okm/in.okm/" "$out/$f.okm" >"$out/$f-self.okm"
done
# Keys GDK names by their character although the character has an older key
# of its own (or a key without a name): the name must read back as the key.
printf 'partdifferential 1 1 0\nEcuSign 1 2 0\nSinh_n 1 3 0\n' >"$out/unicode-names.okm"
true
