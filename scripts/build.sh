#!/usr/bin/env bash
# Builds the project in one release tree: the engine once, and from it the extension (installed
# into .venv as the abi3 wheel, or written as a wheel file), the C++ tests and the test-only
# extension, all with the wheel's own flags. scikit-build-core configures and builds the tree;
# ctest and pytest use it afterwards without compiling anything again.
#   scripts/build.sh TREE JOBS WERROR [install | wheel DIR]
# The whole log goes to TREE/build.log; the terminal gets one line per stage, the compile
# progress in tenths and every warning in the engine's own code (src/). WERROR=1: such a
# warning fails the build (CI; warnings the compiler places in its own headers do not count).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/tests}
jobs=${2:-2}
werror=${3:-0}
mode=${4:-install}

# A tree configured by plain cmake (another generator, no wheel settings) is started afresh.
if [ -f "$tree/CMakeCache.txt" ] && ! grep -q '^SKBUILD:' "$tree/CMakeCache.txt"; then
  echo "build: $tree was configured without the wheel's settings; starting it afresh"
  rm -rf "$tree"
fi
mkdir -p "$tree"
log=$tree/build.log

# The engine's cairo: the image back end alone, built once from Debian's source and then taken
# from the cache (scripts/cairo.sh), so the tests run on the cairo the wheel carries.
cairo=$(bash scripts/cairo.sh "$jobs")
args=(--no-build-isolation --no-deps -C build-dir="$tree" -C cmake.define.TARVEX_TESTING=ON
  -C cmake.define.TARVEX_CAIRO_PREFIX="$cairo")
case "$mode" in
  install) cmd=(install -v "${args[@]}" .); what="building the wheel and installing it into .venv" ;;
  wheel) cmd=(wheel -v "${args[@]}" -w "$5" .); what="building the wheel into $5" ;;
  *) echo "build: unknown mode '$mode' (install or wheel)" >&2; exit 2 ;;
esac
echo "build: $what (tree $tree, $jobs jobs, log $log)"
start=$SECONDS
# (pip indents the build's own output by two spaces)
# (the compiler names a source by its absolute path, or relative to the tree under ccache)
root=$(pwd)
if ! CMAKE_BUILD_PARALLEL_LEVEL=$jobs .venv/bin/python -m pip "${cmd[@]}" 2>&1 | tee "$log" | awk -v root="$root/" '
    { sub(/^  /, ""); if (index($0, root) == 1) $0 = substr($0, length(root) + 1) }
    /^\*\*\* / { sub(/^\*\*\* /, ""); print "build: " $0; fflush(); next }
    match($0, /^\[[0-9]+\/[0-9]+\]/) {
      split(substr($0, 2, RLENGTH - 2), n, "/")
      tenth = int(10 * n[1] / n[2])
      if (tenth > shown) { shown = tenth; printf "build: [%d/%d] %d%%\n", n[1], n[2], 10 * tenth; fflush() }
      next
    }
    /^(\.\.\/)*src\/.*: warning:/ { print; fflush() }'; then
  echo "build: FAILED; the end of $log:" >&2
  tail -n 60 "$log" >&2
  exit 1
fi
ours=$(sed "s|^  $root/|  |" "$log" | grep -cE '^  (\.\./)*src/[^:]*:[0-9]+:[0-9]+: warning:' || true)
others=$(grep -c ': warning:' "$log" || true)
echo "build: done in $((SECONDS - start)) s; compiler warnings: $ours in src/, $((others - ours)) elsewhere (tests, system headers; see the log)"
if [ "$werror" = 1 ] && [ "$ours" -gt 0 ]; then
  echo "build: FAILED: the engine's own code compiles with warnings (above)" >&2
  exit 1
fi
