#!/usr/bin/env bash
# Builds the byte-level readers' and the XMP packet model's fuzz targets with clang's
# libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer, and runs each for
# FUZZ_SECONDS seconds (default 180).
# Usage: scripts/fuzz.sh [target...]   (targets: raf_header bmff_boxes psd_reader tga_reader
# x3f_sections jpeg_exif jpeg_meta_editor xmp_packet xmp_patch; default all). Crashes are written to
# build-fuzz/crashes/<target>/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKORA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-180}"
fixtures="$root/../shared/fixtures"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(raf_header bmff_boxes psd_reader tga_reader x3f_sections jpeg_exif
  jpeg_meta_editor xmp_packet xmp_patch)

"$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DVELKORA_FUZZ=ON \
  -DVELKORA_BUILD_TESTS=OFF -DVELKORA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel 2 --target "${targets[@]/#/fuzz_}"

# Seeds: the real files of each kind where the fixtures are present, else an empty corpus.
seed() {
  local target="$1" dir="$build/corpus/$1"
  mkdir -p "$dir"
  [ -d "$fixtures" ] || return 0
  case "$target" in
    raf_header) cp -f "$fixtures"/raf/*.raf "$dir/" ;;
    bmff_boxes) for f in "$fixtures"/cr3/*; do head -c 40000 "$f" >"$dir/$(basename "$f")"; done ;;
    psd_reader) cp -f "$fixtures"/psd/*.psd "$dir/" ;;
    tga_reader) cp -f "$fixtures"/tga/*.tga "$dir/" ;;
    x3f_sections) cp -f "$fixtures"/x3f/*.x3f "$dir/" ;;
    jpeg_exif|jpeg_meta_editor)
      for f in "$fixtures"/jpeg/*.jpg; do head -c 65536 "$f" >"$dir/$(basename "$f")"; done ;;
    xmp_packet|xmp_patch)
      cp -f "$fixtures"/xmp/*.xmp "$fixtures"/jpeg/IMG_5910.xmp "$dir/"
      # The packets of the camera JPEGs, as the segment holds them.
      for f in "$fixtures"/jpeg/*.jpg; do
        exiftool -q -q -b -XMP "$f" >"$dir/$(basename "$f" .jpg).packet" || true
      done
      find "$dir" -name '*.packet' -empty -delete ;;
  esac
}

status=0
for t in "${targets[@]}"; do
  seed "$t"
  mkdir -p "$build/crashes/$t"
  # Small inputs run a thousand times faster through the picture readers, and reach every
  # branch of their headers as well as the full files do.
  maxlen=1048576
  # A JPEG segment holds at most 64 KB of packet; larger sidecars take the same paths.
  case "$t" in psd_reader|tga_reader|x3f_sections) maxlen=8192 ;; xmp_packet|xmp_patch) maxlen=65536 ;; esac
  # XML is found far sooner with its tokens at hand.
  dict=()
  [ -f "$root/fuzz/fuzz_$t.dict" ] && dict=(-dict="$root/fuzz/fuzz_$t.dict")
  [ "$t" = xmp_patch ] && dict=(-dict="$root/fuzz/fuzz_xmp_packet.dict")
  echo "== fuzz_$t for ${seconds}s"
  # A single allocation above 1 GB counts as a failure: no reader may ask for gigabytes.
  if ! "$build/fuzz/fuzz_$t" "$build/corpus/$t" "${dict[@]}" -max_total_time="$seconds" -max_len=$maxlen \
      -malloc_limit_mb=1024 -rss_limit_mb=3072 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$t/" 2>"$build/fuzz_$t.log"; then
    status=1
    echo "fuzz_$t FAILED; see $build/fuzz_$t.log"
  fi
  grep -aE "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+[[:space:]]+DONE)" "$build/fuzz_$t.log" | sort -u || true
done
exit $status
