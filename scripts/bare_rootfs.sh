#!/usr/bin/env bash
# Makes a bare root file system of this machine's distribution, the shape of a slim container
# image: debootstrap's minbase variant with python3 and python3-venv and nothing else. The
# release check installs the wheel there (scripts/check_wheel.py --bare) to prove that it imports
# and renders with only what such a system has.
#   scripts/bare_rootfs.sh
# Prints the root's path; everything else goes to stderr. The root is kept in the cache
# (TARVEX_CACHE, by default ~/.cache/tarvex, which `make clean` leaves alone) under a name made of
# the distribution and a hash of its recipe (variant and packages), so it is made again only when
# either changes.
set -euo pipefail
cd "$(dirname "$0")/.."
log() { echo "bare root: $*" >&2; }

variant=minbase
packages=python3,python3-venv
# shellcheck source=/dev/null
. /etc/os-release
suite=$VERSION_CODENAME
cache=${TARVEX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvex}
key=$(echo "$ID $suite $variant $packages" | sha256sum | cut -c1-12)
root=$cache/rootfs-$ID-$suite-$key
if [ -x "$root/usr/bin/python3" ]; then
  echo "$root"
  exit 0
fi

# The packages come from the archive this machine installs its own from (python3's line in
# apt's sources).
archive_of() {
  apt-cache madison python3 |
    awk -F'|' -v s="$suite/main" '{ gsub(/^ +| +$/, "", $3) } index($3, " " s " ") { split($3, f, " "); print f[1]; exit }'
}
mirror=$(archive_of)
if [ -z "$mirror" ]; then
  # (a system whose package lists were cleared after installing reads them again)
  log "reading the package lists again"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
  mirror=$(archive_of)
fi
if [ -z "$mirror" ]; then
  log "FAILED: apt knows no archive of $suite/main"
  exit 1
fi
mkdir -p "$cache"
work=$(mktemp -d "$cache/rootfs-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
start=$SECONDS
log "making a $variant $suite root with $packages from $mirror (log: $work/debootstrap.log while it runs)"
if ! debootstrap --variant="$variant" --include="$packages" "$suite" "$work/root" "$mirror" \
     >"$work/debootstrap.log" 2>&1; then
  log "FAILED: debootstrap; the end of its log:"
  tail -n 30 "$work/debootstrap.log" >&2
  [ -f "$work/root/debootstrap/debootstrap.log" ] && tail -n 30 "$work/root/debootstrap/debootstrap.log" >&2
  exit 1
fi
# (the downloaded packages are not needed again)
rm -rf "$work/root/var/cache/apt/archives/"*.deb
# (into place at once; of two runs at once the first to finish keeps its root)
mv -T "$work/root" "$root" 2>/dev/null || [ -x "$root/usr/bin/python3" ]
log "made $root in $((SECONDS - start)) s ($(du -sm "$root" | cut -f1) MB)"
echo "$root"
