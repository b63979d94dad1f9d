#!/usr/bin/env bash
# Makes the Debian package velkora_<version>_<arch>.deb (both programs, the launcher, icons,
# AppStream metadata and manual pages) with CPack, from the build in build/ or
# $VELKORA_BUILD_DIR, and prints its path. Its Depends are found by dpkg-shlibdeps.
#   scripts/package-deb.sh [OUTPUT-FOLDER]     (default: the build folder)
# A build folder that does not exist yet is configured for the programs alone; extra
# CMake arguments go in $VELKORA_CMAKE_ARGS.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKORA_BUILD_DIR:-$root/build}"
out="${1:-$build}"
fail() { echo "package-deb: $*" >&2; exit 1; }

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
if [ ! -f "$build/CMakeCache.txt" ]; then
  # shellcheck disable=SC2086
  "$root/scripts/build.sh" -DVELKORA_BUILD_TESTS=OFF -DVELKORA_BUILD_BENCH=OFF ${VELKORA_CMAKE_ARGS:-} >/dev/null
fi
# A sanitizer build would ship its run-time checks to every user.
if grep -Eq '^VELKORA_(ASAN|TSAN|FUZZ):BOOL=ON' "$build/CMakeCache.txt"; then
  fail "$build is a sanitizer or fuzzing build; package a normal one"
fi
cmake --build "$build" --target velkora velkora-rating-server velkora_data >/dev/null

# CPack stages and works in a folder of its own (it packs as root:root without fakeroot),
# so that nothing of an earlier run is packed again.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  fail "cpack failed"
}
debs=("$work"/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single package: ${debs[*]}"
mkdir -p "$out"
deb="$(cd "$out" && pwd)/$(basename "${debs[0]}")"
mv -f "${debs[0]}" "$deb"
echo "$deb"
