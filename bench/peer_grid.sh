#!/usr/bin/env bash
# Launch to a complete first screen of thumbnails, for Velkora's grid beside other viewers'
# thumbnail views, on the same folder under Xvfb: the screen is captured every few tens of
# milliseconds and the time of its last change counts (nothing changes for 4 s after it).
# Each viewer runs twice with a home of its own: cold (empty thumbnail cache), then warm.
#
#   bench/peer_grid.sh FOLDER [VIEWER...]     VIEWER: velkora (build/velkora), geeqie, gthumb
# FOLDER: e.g. the large folder of `build/bench/bench_grid --make-folders DIR`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="$(cd "$1" && pwd)"
shift
viewers=("$@")
[ ${#viewers[@]} -gt 0 ] || viewers=(velkora geeqie gthumb)
work="$(mktemp -d)"
export DISPLAY=:57
Xvfb "$DISPLAY" -screen 0 1600x1000x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
openbox >/dev/null 2>&1 &
sleep 1

now_ms() { date +%s%3N; }

measure() {  # viewer home
  local viewer=$1 home=$2 pid start window last shot previous="" changed
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share"
  start=$(now_ms)
  case $viewer in
    velkora) "$root/build/velkora" "$folder" >/dev/null 2>&1 & pid=$! ;;
    geeqie) geeqie "$folder" >/dev/null 2>&1 & pid=$! ;;
    gthumb) gthumb "$folder" >/dev/null 2>&1 & pid=$! ;;
  esac
  window=""
  for _ in $(seq 200); do
    window="$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | tail -1 || true)"
    [ -n "$window" ] && break
    sleep 0.05
  done
  xdotool windowmove "$window" 0 0 windowsize "$window" 1600 1000 2>/dev/null || true
  [ "$viewer" = velkora ] && xdotool key --window "$window" g
  last=$(now_ms)
  while [ $(( $(now_ms) - last )) -lt 4000 ] && [ $(( $(now_ms) - start )) -lt 60000 ]; do
    shot="$(scrot -o "$work/shot.png" && md5sum <"$work/shot.png")"
    if [ "$shot" != "$previous" ]; then
      changed=$(now_ms)
      last=$changed
      previous="$shot"
      cp "$work/shot.png" "$work/$viewer-last.png"
    fi
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo $(( last - start ))
}

printf '%-10s %12s %12s\n' viewer "cold (ms)" "warm (ms)"
for viewer in "${viewers[@]}"; do
  home="$work/home-$viewer"
  mkdir -p "$home"
  if [ "$viewer" = geeqie ]; then
    # geeqie shows a file list without thumbnails unless told: its own defaults, written at
    # a first start, with the icon view and thumbnails switched on.
    (export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
     geeqie "$work" >/dev/null 2>&1 &
     sleep 4
     geeqie --remote --quit >/dev/null 2>&1 || true
     sleep 2)
    sed -i 's/file_view_type = "0"/file_view_type = "1"/; s/show_thumbnails = "false"/show_thumbnails = "true"/' \
      "$home/.config/geeqie/geeqierc.xml"
    rm -rf "$home/.cache"
  fi
  cold=$(measure "$viewer" "$home")
  warm=$(measure "$viewer" "$home")
  printf '%-10s %12s %12s\n' "$viewer" "$cold" "$warm"
  cp "$work/$viewer-last.png" "/tmp/peer-grid-$viewer.png" 2>/dev/null || true
done
echo "(the last screen of each warm run: /tmp/peer-grid-VIEWER.png)"
