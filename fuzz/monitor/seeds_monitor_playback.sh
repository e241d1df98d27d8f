#!/usr/bin/env bash
# Seeds of fuzz_monitor_playback: command files with lines just within and
# just beyond the longest line the reader holds (1023 characters).
set -euo pipefail
out=$1
line() { printf '> 3000 aa ;%*s> 3001 bb' "$(($1 - 20))" ''; }
{ line 1023; printf '\n> 3002 cc\n'; } >"$out/longest"
{ line 1024; printf '\r\n> 3002 cc\n'; line 5050; } >"$out/too-long"
