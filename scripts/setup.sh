#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only the missing
# ones; through sudo when not root), then configures and builds into
# build/release. Sourced by run.sh and test.sh.
set -euo pipefail

ZV_PACKAGES=(
  cmake ninja-build g++ pkg-config
  zlib1g-dev liblzma-dev libjpeg-dev libpng-dev libgif-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libavcodec-dev libavutil-dev libswresample-dev
  qt6-base-dev qt6-multimedia-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcairo2-dev
  clang libclang-rt-14-dev
  duktape-dev lua5.4
  xvfb xauth
)

zv_install_missing() {
  local missing=()
  for p in "${ZV_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

zv_jobs() { nproc 2>/dev/null || echo 2; }

# zv_build DIR [cmake options...]
zv_build() {
  local dir="$1"; shift
  cmake -S "$ZV_ROOT" -B "$ZV_ROOT/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$ZV_ROOT/$dir" -j "$(zv_jobs)"
}

ZV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
zv_install_missing
