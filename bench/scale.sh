#!/bin/sh
# The scale benchmark: a company of 10,000 invoices and 1,000 clients in the real window.
#
#   bench/scale.sh [--runs N] [--invoices N] [--items N] [--clients N] [--long N]
#
# Times, over fresh starts of the program, start to the painted dashboard and the
# steps to the painted invoice list, detail page, editor and back to the
# dashboard, and to the detail page and editor of an invoice of 2,000 items
# (bench/scale.mjs says how). Builds the program in $QUILLORA_BUILD (default build, configured by the
# usual cmake command) and runs it on its own Xvfb display. Needs the page's
# packages (scripts/install-deps). Not run by CTest.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${QUILLORA_BUILD:-$root/build}

if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "bench: no build in $build; configure one: cmake -S . -B build -G Ninja" >&2
    exit 1
fi
cmake --build "$build" --target quillora >/dev/null

exec xvfb-run -a -s "-screen 0 1920x1200x24" \
    node "$here/scale.mjs" --binary "$build/quillora" "$@"
