#!/bin/sh
# The document benchmark: our engine and a web-view peer render the same invoices in one run.
#
#   bench/run.sh [--runs N] [--warmup W] [--out DIR]
#
# Builds quillora_bench in $QUILLORA_BENCH_BUILD (default build-bench; a new one is configured as
# Release without tests) and needs the peer's packages (npm ci --prefix bench).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${QUILLORA_BENCH_BUILD:-$root/build-bench}

if [ ! -d "$here/node_modules/@react-pdf/renderer" ]; then
    echo "bench: the peer's packages are missing; run: npm ci --prefix bench" >&2
    exit 1
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLORA_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target quillora_bench >/dev/null
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")

exec node "$here/run.mjs" --engine "$build/bench/quillora_bench" --assets "$root/web/public" \
    --build-type "${build_type:-default}" "$@"
