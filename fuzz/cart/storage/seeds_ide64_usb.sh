#!/usr/bin/env bash
# Seeds of fuzz_ide64_usb: a short message, one of two receive buffers
# (512 bytes) written back, and an empty connection hung up at once.
set -euo pipefail
out=$1
printf '\000hello, ide64\r\n' >"$out/short"
{ printf '\002'; head -c 512 /dev/zero | tr '\0' 'U'; } >"$out/echo"
printf '\001' >"$out/empty"
