#!/usr/bin/env bash
# Seeds of fuzz_netplay: what a healthy server sends after the snapshot
# (written by the target itself): the settings frame, the delay probes and
# the delay, then frame lists, also with a pause and with input events.
set -euo pipefail
. "$(dirname "$0")/../../test_roms.sh"
have_test_roms "$3" "the server's frames after a started machine's snapshot" || exit 0
OKRA_FUZZ_MAKE_SEEDS="$1" "$2"
