#!/usr/bin/env bash
# Load test of the reference rating server, not part of scripts/test.sh: two server
# processes on one PostgreSQL database (a cluster of its own in a temporary folder, reached
# over a Unix socket), then one server on a SQLite file for comparison; each time N clients
# vote and fetch for S seconds, and afterwards every acknowledged vote must be counted
# exactly once. Exits non-zero when a request failed or a count differs.
#
#   scripts/load-test-rating-server.sh [--clients N] [--seconds S]   (default 50 and 20)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKORA_BUILD_DIR:-$root/build}"
load_args=("$@")

"$root/scripts/install-deps.sh"
if ! output="$("$root/scripts/build.sh" 2>&1)"; then
  echo "$output" >&2
  exit 1
fi
server="$build/server/velkora-rating-server"
load="$build/tests/velkora-rating-load"
bindir="$(pg_config --bindir)"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -d "$work/pg" ] && as_owner "$bindir/pg_ctl" -D "$work/pg" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# PostgreSQL does not run as root; the cluster then belongs to the postgres user.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
[ "$(id -u)" -eq 0 ] && chown postgres "$work"

# Starts a server on the given store and sets url to its address once it listens. Not in
# a subshell, so that its process is remembered for stopping.
start_server() {
  local out="$work/server$((${#pids[@]} + 1)).out"
  "$server" --listen 127.0.0.1:0 --db "$1" --threads 16 >"$out" 2>&1 &
  pids+=("$!")
  url=""
  for _ in $(seq 100); do
    url="$(sed -n 's/^velkora-rating-server listening on \(http:[^ ]*\).*/\1/p' "$out")"
    if [ -n "$url" ]; then return 0; fi
    sleep 0.1
  done
  echo "the server did not start:" >&2
  cat "$out" >&2
  return 1
}
stop_servers() {
  for pid in "${pids[@]}"; do kill "$pid"; done
  wait "${pids[@]}" 2>/dev/null || true
  pids=()
}

echo "PostgreSQL $("$bindir/postgres" --version | awk '{print $3}'): initdb, two servers"
as_owner "$bindir/initdb" -D "$work/pg" -U velkora --auth=trust -E UTF8 --locale=C >/dev/null
as_owner "$bindir/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w \
  -o "-k $work -c listen_addresses= -c max_connections=100" start >/dev/null
as_owner "$bindir/createdb" -h "$work" -U velkora ratings
pg="postgresql:///ratings?host=$work&user=velkora"
start_server "$pg"
first="$url"
start_server "$pg"
second="$url"
status=0
echo -n "PostgreSQL, 2 servers: "
"$load" "${load_args[@]}" "$first" "$second" || status=1
stop_servers

echo -n "SQLite, 1 server:      "
start_server "$work/ratings.sqlite"
"$load" "${load_args[@]}" "$url" || status=1
stop_servers
exit "$status"
