#!/usr/bin/env bash
# Seeds of fuzz_event_list: frame bodies of network play (12-byte record
# headers: type, clock, size; the end record of type 0 last).
set -euo pipefail
out=$1
end='\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
printf "$end" >"$out/empty"
{ printf '\x0e\x00\x00\x00\x10\x00\x00\x00\x14\x00\x00\x00'; head -c 20 /dev/zero; printf "$end"; } >"$out/sync"
{ printf '\x01\x00\x00\x00\x00\x00\x00\x00\x40\x00\x00\x00'; head -c 64 /dev/zero; printf "$end"; } >"$out/keys"
{ printf '\x10\x00\x00\x00\x00\x00\x00\x00\x0b\x00\x00\x00Speed\x00\x32\x00\x00\x00\x00'; printf "$end"; } >"$out/setting"
{ printf '\x0a\x00\x00\x00\x00\x00\x00\x00\x0c\x00\x00\x00\x08\x00\x01a.d64\x00XYZ'; printf "$end"; } >"$out/attach"
