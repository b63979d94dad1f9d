#!/usr/bin/env bash
# Checks the Debian package as a Debian 12 user meets it:
# - its fields, and a Depends that names the package of every library the programs link
#   (looked up here with dpkg -S, apart from dpkg-shlibdeps that wrote it);
# - its files: both programs, the launcher, AppStream metadata, icons, manual pages;
# - in a clean Debian 12 root (debootstrap, minbase): apt installs the package from the
#   file with what its Depends pull in and nothing else, velkora --version and
#   velkora-rating-server --version run there, and purging it leaves the root with exactly
#   the files it had before.
#   scripts/check-deb.sh PACKAGE.deb VERSION
#
# What debootstrap and apt fetch is kept in $VELKORA_DEB_CACHE (default
# ~/.cache/velkora/debian-12) for the next run. Reusing it is safe: both check every
# cached package against the checksums of the archive's index, whose signature they check
# with the Debian archive keyring on every run; a package that does not match is fetched
# again. When the Debian mirror cannot be reached, the root check falls back to dpkg --root
# into an empty root and apt-get --simulate on this system, and says so.
set -euo pipefail
deb="$(realpath "$1")"
version="$2"
mirror="${VELKORA_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
security="${VELKORA_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cache="${VELKORA_DEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velkora/debian-12}"
fail() { echo "package check: $*" >&2; exit 1; }
say() { echo "package check: $*"; }

work="$(mktemp -d)"
root="$work/root"
cleanup() {
  # Nothing is mounted in the root; a plain removal takes it all.
  rm -rf "$work"
}
trap cleanup EXIT

# --- Fields --------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(basename "$deb")" = "velkora_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "$(basename "$deb") is not named velkora_${version}_$(dpkg --print-architecture).deb"
[ "$(field Package)" = velkora ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
for name in Maintainer Description Section Installed-Size; do
  [ -n "$(field "$name")" ] || fail "no $name"
done
depends="$(field Depends)"
dpkg-deb -x "$deb" "$work/files"
# Every library a program links must come from a package named in Depends.
depended=" $(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | tr '\n' ' ') "
for program in velkora velkora-rating-server; do
  binary="$work/files/usr/bin/$program"
  [ -x "$binary" ] || fail "usr/bin/$program is missing"
  while read -r soname; do
    # awk reads to the end: leaving early would kill ldconfig with SIGPIPE, a failure
    # under pipefail.
    path="$(ldconfig -p | awk -v so="$soname" '!found && $1 == so && /x86-64/ { print $NF; found = 1 }')"
    [ -n "$path" ] || fail "$program needs $soname, which this system does not have"
    owner="$(dpkg -S "$(realpath "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null || true)"
    owner="${owner%%:*}"
    [ -n "$owner" ] || fail "no package of this system holds $path ($soname)"
    case "$depended" in *" $owner "*) ;; *) fail "$program links $soname of $owner, which Depends does not name: $depends" ;; esac
  done < <(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done

# --- Files ---------------------------------------------------------------------------
expected="$(cat <<EOF
./usr/bin/velkora
./usr/bin/velkora-rating-server
./usr/share/applications/com.zemaworks.Velkora.desktop
./usr/share/doc/velkora/changelog.gz
./usr/share/doc/velkora/copyright
$(for size in 128 16 24 256 32 48 512 64; do echo "./usr/share/icons/hicolor/${size}x${size}/apps/velkora.png"; done)
./usr/share/icons/hicolor/scalable/apps/velkora.svg
./usr/share/man/man1/velkora-rating-server.1.gz
./usr/share/man/man1/velkora.1.gz
./usr/share/metainfo/com.zemaworks.Velkora.metainfo.xml
EOF
)"
actual="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)"
[ "$actual" = "$(echo "$expected" | sort)" ] || {
  diff <(echo "$expected" | sort) <(echo "$actual") >&2 || true
  fail "the package's files are not the expected ones (< expected, > packed)"
}
launcher="$work/files/usr/share/applications/com.zemaworks.Velkora.desktop"
desktop-file-validate "$launcher" || fail "the packed launcher does not validate"
! grep -q '^MimeType=.*inode/directory' "$launcher" || fail "the launcher claims folders"
grep -q '^StartupWMClass=' "$launcher" || fail "the launcher names no StartupWMClass"
for page in velkora velkora-rating-server; do
  gz="$work/files/usr/share/man/man1/$page.1.gz"
  zcat "$gz" | grep -q "^\.TH .* \"Velkora $version\"" || fail "$page.1 is not the page of version $version"
  warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$gz" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done

# --- In a clean Debian 12 root ---------------------------------------------------------
# The files of the root, but for those the package tools keep about themselves.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./run \
    -o -path ./var/log -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache \) -prune -o -print) |
    LC_ALL=C sort
}
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"; }
check_run() {
  local out
  out="$(in_root velkora --version)" || fail "velkora --version failed in the root"
  [ "$out" = "velkora $version" ] || fail "velkora --version printed '$out'"
  out="$(in_root velkora-rating-server --version)" || fail "velkora-rating-server --version failed in the root"
  [ "$out" = "velkora-rating-server $version" ] || fail "velkora-rating-server --version printed '$out'"
  in_root velkora --help | head -1 | grep -q '^Usage: velkora ' || fail "velkora --help failed in the root"
}

mkdir -p "$cache/debootstrap" "$cache/apt"
chmod 700 "$cache"
if debootstrap --variant=minbase --force-check-gpg --keyring="$keyring" --cache-dir="$cache/debootstrap" \
  bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
  # apt keeps its packages where a later run finds them again.
  cp -n "$cache/apt/"*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
  in_root apt-get -qq update >/dev/null || fail "apt-get update failed in the root"
  # First what Depends asks for, so that the package itself can be seen coming and going.
  in_root apt-get -qq -y --no-install-recommends satisfy "$depends" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt cannot satisfy Depends on Debian 12: $depends"; }
  cp -n "$root/var/cache/apt/archives/"*.deb "$cache/apt/" 2>/dev/null || true
  before="$(snapshot)"
  cp "$deb" "$root/tmp/"
  in_root apt-get -y --no-install-recommends install "/tmp/$(basename "$deb")" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get install of the package failed in the root"; }
  grep -q '^0 upgraded, 1 newly installed' "$work/apt.log" ||
    { cat "$work/apt.log" >&2; fail "installing the package brought more than the package"; }
  check_run
  in_root apt-get -qq -y purge velkora >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get purge velkora failed in the root"; }
  rm -f "$root/tmp/$(basename "$deb")"
  after="$(snapshot)"
  [ "$before" = "$after" ] || {
    diff <(echo "$before") <(echo "$after") >&2 || true
    fail "removing the package did not leave the root as it was (< before, > after)"
  }
  say "installed in a clean Debian 12 root with apt, ran, purged without a trace"
else
  tail -5 "$work/debootstrap.log" >&2
  say "SKIPPED the clean root: debootstrap could not fetch Debian 12 from $mirror"
  say "instead: dpkg --root into an empty root, and apt-get --simulate on this system"
  apt-get -qq --simulate --no-install-recommends install "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt cannot satisfy the package's Depends on this system"; }
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status"
  before="$(snapshot)"
  dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >/dev/null 2>&1 ||
    fail "dpkg --root could not install the package"
  out="$("$root/usr/bin/velkora" --version)" && [ "$out" = "velkora $version" ] ||
    fail "the installed velkora --version printed '${out:-}'"
  dpkg --root="$root" --force-script-chrootless --purge velkora >/dev/null 2>&1 || fail "dpkg --root could not purge the package"
  after="$(snapshot)"
  [ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") >&2 || true; fail "files left behind"; }
  say "installed with dpkg --root, ran, purged without a trace; apt can satisfy Depends here"
fi
