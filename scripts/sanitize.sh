#!/usr/bin/env bash
# Runs the tests of the sanitized build tree (make sanitize): ctest (C++ tests and fuzz seeds),
# then the whole pytest suite on the sanitized extension, in an interpreter started with the
# AddressSanitizer runtime preloaded. Any sanitizer report ends its process and fails the run.
#   scripts/sanitize.sh BUILD_DIR JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/sanitize}
jobs=${2:-2}

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=abort_on_error=1:check_initialization_order=1:strict_init_order=1
# (tests that need what the sanitizer runtime changes skip themselves on this variable)
export TARVEX_SANITIZED=1
(cd "$build" && "$OLDPWD/.venv/bin/ctest" --output-on-failure -j "$jobs")

# The interpreter itself is not sanitized: the runtime must be loaded first (and the C++
# runtime with it, whose exception entry points it wraps), and the interpreter's own
# allocations (interned objects, caches kept until exit) are not leaks of ours.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
preload="$("${cxx:-g++}" -print-file-name=libasan.so) $("${cxx:-g++}" -print-file-name=libstdc++.so)"
pkg="$(pwd)/$build/python"
run() {
  LD_PRELOAD="$preload" ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" PYTHONPATH="$pkg" \
    PYTHONDONTWRITEBYTECODE=1 .venv/bin/python "$@"
}
# The sanitized modules must be the ones imported, not the venv's release build.
run - "$pkg" <<'PY'
import sys
import tarvex._core, _tarvex_testing
for m in (tarvex._core, _tarvex_testing):
    if not m.__file__.startswith(sys.argv[1]):
        sys.exit(f"sanitize: {m.__name__} imported from {m.__file__}, not from {sys.argv[1]}")
PY
# (worksteal: a worker that runs out takes tests queued for another, so that the few long ones
# left at the end do not keep one processor busy while the others wait)
run -m pytest -q -p no:cacheprovider -n "$jobs" --dist worksteal tests/python
