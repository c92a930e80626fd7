#!/usr/bin/env bash
# Builds the abi3 wheel from the release tree (nothing compiles again after `make build`),
# repairs it with auditwheel (the libraries outside the manylinux policy - pixman, FreeType,
# libpng, libdeflate, libjpeg, pugixml and what they load - are copied into the wheel under a
# manylinux tag; cairo, the image back end alone, is linked in: scripts/cairo.sh), and checks
# the repaired wheel (scripts/check_wheel.py): in a fresh venv here, then in a bare root file
# system of the same distribution (scripts/bare_rootfs.sh), where it must render the same bytes.
#   scripts/release.sh TREE JOBS WERROR
# The repaired wheel goes to build/dist.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/tests}
jobs=${2:-2}
werror=${3:-0}
dist=build/dist

rm -rf "$dist"
mkdir -p "$dist/linux"
# The bare root (debootstrap, bound by the network and the disk when it is not in the cache yet)
# is made while the wheel is packaged and repaired beside it.
root_file=$(mktemp)
trap 'rm -f "$root_file"' EXIT
bash scripts/bare_rootfs.sh >"$root_file" &
root_pid=$!
bash scripts/build.sh "$tree" "$jobs" "$werror" wheel "$dist/linux"
echo "release: repairing the wheel with auditwheel"
.venv/bin/auditwheel repair -w "$dist" "$dist"/linux/tarvex-*.whl 2>&1 | sed 's/^/release: /' | grep -v DEBUG
wheel=$(ls "$dist"/tarvex-*manylinux*.whl)
if ! wait "$root_pid"; then
  echo "release: FAILED: the bare root file system (above)" >&2
  exit 1
fi
root=$(cat "$root_file")
echo "release: checking $wheel"
.venv/bin/python scripts/check_wheel.py "$wheel" --bare "$root"
echo "release: $wheel"
