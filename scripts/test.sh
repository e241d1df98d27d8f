#!/usr/bin/env bash
# Builds okra and every test suite, then runs the tests with CTest.
# Tests that need a display are offered a private Xvfb server; the window
# tests start one each and run a few at a time.
# Then the fuzz targets (fuzz/) are built with clang, AddressSanitizer and
# UBSan in build/fuzz and each is fuzzed for OKRA_FUZZ_SECONDS (default 30);
# OKRA_FUZZ=0 skips that part.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# The tests read ROMs and media from the shared test data beside the checkout.
testdata="$(dirname "$top")/shared/testdata"
for need in roms/C64 roms/DRIVES robustness; do
  if [ ! -d "$testdata/$need" ]; then
    echo "scripts/test.sh: the tests need the shared test data in $testdata" >&2
    echo "(its roms/C64, roms/DRIVES and robustness folders, as its README.md lays them out);" >&2
    echo "$testdata/$need is missing. Put the test data there and run again." >&2
    exit 2
  fi
done
"$top/scripts/deps.sh" test
build="$top/build/test"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOKRA_WERROR=ON >/dev/null
cmake --build "$build"

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
fi

# The window tests start an X server each; a few of them run at a time.
displays=$(( $(nproc) / 3 )); [ "$displays" -ge 2 ] || displays=2
spec="$build/resources.json"
printf '{"version":{"major":1,"minor":0},"local":[{"display":[{"id":"0","slots":%d}]}]}\n' \
  "$displays" > "$spec"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --resource-spec-file "$spec" "$@"

if [ "${OKRA_FUZZ:-1}" != 0 ]; then
  fuzz="$top/build/fuzz"
  CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$fuzz" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOKRA_FUZZ=ON >/dev/null
  cmake --build "$fuzz"
  ctest --test-dir "$fuzz" --output-on-failure -j "$(nproc)"
fi
