#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero on any failure.
#   scripts/test.sh [CMAKE-ARGS...]          the normal build in build/, then the install
#                                            and Debian package checks (scripts/check-deb.sh)
#   scripts/test.sh --asan [CMAKE-ARGS...]   AddressSanitizer and UndefinedBehaviorSanitizer
#                                            in build-asan/: the first report fails the run
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
asan=false
if [ "${1:-}" = --asan ]; then
  asan=true
  shift
  set -- -DVELKORA_ASAN=ON -DVELKORA_BUILD_BENCH=OFF "$@"
  export VELKORA_BUILD_DIR="${VELKORA_BUILD_DIR:-$root/build-asan}"
  # Every report ends the process that made it, with its stack; leaks count as reports,
  # but for those inside system libraries (tests/lsan.supp).
  export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
fi
build="${VELKORA_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$@"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure
# The install is the same whatever the build was checked with.
if $asan; then
  echo "The tests pass under AddressSanitizer and UndefinedBehaviorSanitizer."
  exit 0
fi

# The desktop install, into a prefix of its own: both programs, a launcher and AppStream
# metadata that the freedesktop tools accept and that name each other, and every icon.
prefix="$(mktemp -d)"
packages="$(mktemp -d)"
trap 'rm -rf "$prefix" "$packages"' EXIT
cmake --install . --prefix "$prefix" >/dev/null
id=com.zemaworks.Velkora
desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
fail() { echo "install check: $*" >&2; exit 1; }
for program in velkora velkora-rating-server; do
  [ -f "$prefix/bin/$program" ] && [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing or not executable"
done
desktop-file-validate "$desktop" || fail "$id.desktop does not validate"
appstreamcli validate --no-net "$metainfo" >/dev/null || {
  appstreamcli validate --no-net "$metainfo" >&2 || true
  fail "$id.metainfo.xml does not validate"
}
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec | cut -d' ' -f1)" = velkora ] || fail "Exec= does not start the installed velkora"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metadata does not launch $id.desktop"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' CMakeCache.txt)"
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" ||
  fail "the metadata's release is not version $version with a date"
# Each type the launcher offers to open must be one the shared MIME database knows, and
# the install must have registered the launcher for it.
IFS=';' read -r -a types <<<"$(entry MimeType)"
[ "${#types[@]}" -gt 0 ] || fail "the launcher lists no MIME types"
for type in "${types[@]}"; do
  grep -qxF "$type" /usr/share/mime/types || fail "MimeType $type is not in the shared MIME database"
  grep -q "^$type=.*$id.desktop" "$prefix/share/applications/mimeinfo.cache" ||
    fail "the installed MIME cache does not offer $id.desktop for $type"
done
icons="$prefix/share/icons/hicolor"
icon="$(entry Icon)"
grep -q '<svg[^>]* viewBox="' "$icons/scalable/apps/$icon.svg" || fail "no scalable $icon.svg"
for size in 16 24 32 48 64 128 256 512; do
  png="$icons/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "missing ${size}x${size}/apps/$icon.png"
  # The PNG signature, then the IHDR chunk's width and height, both big-endian.
  [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  read -r w3 w2 w1 w0 h3 h2 h1 h0 < <(od -An -tu1 -j16 -N8 "$png")
  width=$(((w3 << 24) | (w2 << 16) | (w1 << 8) | w0))
  height=$(((h3 << 24) | (h2 << 16) | (h1 << 8) | h0))
  [ "$width" -eq "$size" ] && [ "$height" -eq "$size" ] || fail "$png is ${width}x$height, not ${size}x$size"
done
echo "The desktop install is complete and valid."

# The Debian package of this build: its fields, its Depends against the libraries the
# programs link, its files, and installing, running and removing it in a Debian 12 root.
deb="$(VELKORA_BUILD_DIR="$build" "$root/scripts/package-deb.sh" "$packages")"
"$root/scripts/check-deb.sh" "$deb" "$version"
echo "The Debian package $(basename "$deb") installs, runs and goes without a trace."
