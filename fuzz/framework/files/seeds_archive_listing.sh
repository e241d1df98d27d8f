#!/usr/bin/env bash
# Seeds of fuzz_archive_listing: the start of a Lynx file (selector 7): the
# BASIC stub, its end, the carriage return and the entry count.
set -euo pipefail
out=$1
{ printf '\007\001\010\133\010\012\000\227\065\063\062\070\060\054\060\000\000\000\015'
  printf ' 2  *LYNX XII  BY WILL CORLEY\r 3 \rGAME\r 12\rP\r 100\r'; } >"$out/lynx"
{ printf '\007\001\010\000\000\000\015'; printf '%0300d\r' 7; } >"$out/lynx-long-count"
