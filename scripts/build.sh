#!/usr/bin/env bash
# Configures and builds Velkora in build/ (or $VELKORA_BUILD_DIR). Extra arguments go to
# CMake's configure step, e.g. scripts/build.sh -DVELKORA_TSAN=ON
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKORA_BUILD_DIR:-$root/build}"
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/Makefile" ]; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
