#!/bin/sh
# The start-up benchmark: start to the painted dashboard, against a floor window of our own.
#
#   bench/startup.sh [--runs N] [--invoices 1,10000]
#
# Builds the program and the floor (bench/floor/) in $QUILLORA_BUILD (default build,
# configured by the usual cmake command) and runs both on their own Xvfb display
# (bench/startup.mjs says how they are timed). Needs the page's packages
# (scripts/install-deps). Not run by CTest.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${QUILLORA_BUILD:-$root/build}

if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "bench: no build in $build; configure one: cmake -S . -B build -G Ninja" >&2
    exit 1
fi
cmake --build "$build" --target quillora quillora_floor >/dev/null

exec xvfb-run -a -s "-screen 0 1920x1200x24" \
    node "$here/startup.mjs" --binary "$build/quillora" --floor "$build/bench/quillora_floor" "$@"
