#!/usr/bin/env bash
# Installs what is missing, builds, and starts the viewer on FOLDER (or the last folder).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "${VELKORA_BUILD_DIR:-$root/build}/velkora" "$@"
