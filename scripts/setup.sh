#!/usr/bin/env bash
# Installs what is missing for building and testing tarvex on Debian 12 (run as root),
# and prepares the project's Python environment in .venv. Fast when everything is there.
# `setup.sh fuzz` adds clang and its libFuzzer runtime (make fuzz only); `setup.sh bench` the
# benchmarks' peers (make bench only); `setup.sh release` auditwheel and debootstrap (make release
# only: the bare root file system the wheel is checked in).
set -euo pipefail
cd "$(dirname "$0")/.."

# (dpkg-dev: apt-get source unpacks the cairo source that scripts/cairo.sh builds)
DEB_PACKAGES=(g++ make pkg-config python3 python3-venv python3-dev dpkg-dev
  libeigen3-dev libfreetype-dev libcairo2-dev libpng-dev zlib1g-dev
  libpugixml-dev libxxhash-dev libdeflate-dev libjpeg-dev libgtest-dev valgrind)
if [ "${1:-}" = fuzz ]; then
  DEB_PACKAGES+=(clang-14 libclang-rt-14-dev)
fi
if [ "${1:-}" = release ]; then
  DEB_PACKAGES+=(debootstrap)
fi

missing=()
for p in "${DEB_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The engine's cairo (scripts/cairo.sh: built once, then taken from the cache) compiles while
# the Python packages install, which keep one processor busy.
cairo_log=$(mktemp)
bash scripts/cairo.sh "$(nproc)" >/dev/null 2>"$cairo_log" &
cairo_pid=$!

PY=${PYTHON:-python3}
if [ ! -x .venv/bin/python ]; then
  echo "setup: creating .venv"
  "$PY" -m venv .venv
fi
# A requirements file is installed again only when it changes (a hash beside the venv).
install_requirements() {
  local file=$1 stamp=$2 want
  want=$(sha256sum "$file" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "setup: installing the Python packages of $file"
    .venv/bin/python -m pip install -q --upgrade pip
    .venv/bin/python -m pip install -q -r "$file"
    echo "$want" > "$stamp"
  fi
}
install_requirements requirements-test.txt .venv/.requirements.sha
if [ "${1:-}" = bench ]; then
  install_requirements bench/requirements.txt .venv/.bench-requirements.sha
fi
if [ "${1:-}" = release ]; then
  install_requirements scripts/release-requirements.txt .venv/.release-requirements.sha
fi

if ! wait "$cairo_pid"; then
  cat "$cairo_log" >&2
  rm -f "$cairo_log"
  echo "setup: FAILED: the engine's cairo (above)" >&2
  exit 1
fi
cat "$cairo_log" >&2
rm -f "$cairo_log"
