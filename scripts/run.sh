#!/usr/bin/env bash
# Builds okra and runs it with the given arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" build
# The benchmarks of this tree assemble their programs with acme.
"$top/scripts/deps.sh" acme
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOKRA_TESTS=OFF >/dev/null
cmake --build "$top/build/release" --target okra
exec "$top/build/release/src/okra" "$@"
