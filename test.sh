#!/usr/bin/env bash
# Sets up this machine, builds the release and the sanitizer configurations,
# and runs every test in both. The last lines are CTest's summary.
set -uo pipefail
source "$(dirname "$0")/scripts/setup.sh"
set +e
status=0
zv_build build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DZORVANE_SANITIZE=ON -DZORVANE_GUI=OFF -DZORVANE_BENCH=OFF || exit 1
zv_build build/release -DCMAKE_BUILD_TYPE=Release -DZORVANE_BENCH=OFF || exit 1
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
echo "== sanitizer build =="
(cd "$ZV_ROOT/build/asan" && ctest -j "$(zv_jobs)" --output-on-failure --timeout 900) || status=1
echo "== release build =="
(cd "$ZV_ROOT/build/release" && ctest -j "$(zv_jobs)" --output-on-failure --timeout 900) || status=1
exit $status
