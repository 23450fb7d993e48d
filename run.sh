#!/usr/bin/env bash
# Sets up this machine, builds, and plays the movie given (or the demo movie).
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
zv_build build/release -DCMAKE_BUILD_TYPE=Release
# The window takes its arguments as one command line, as a file association
# passes it; with none, it plays the demo movie.
[ $# -gt 0 ] || set -- "$ZV_ROOT/build/release/samples/demo.swf"
if [ -x "$ZV_ROOT/build/release/window/zorvane" ]; then
  exec "$ZV_ROOT/build/release/window/zorvane" "$@"
fi
exec "$ZV_ROOT/build/release/tools/zorvane-render/zorvane-render" --info "$*"
