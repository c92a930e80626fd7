#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) and runs each for a bounded time from its seeds.
#   scripts/fuzz.sh ENGINE LIBFUZZER_BUILD_DIR DRIVER_BUILD_DIR SECONDS JOBS
# ENGINE: libfuzzer (clang from Debian, coverage-guided, its own build tree) or driver (our own
# mutation driver: the targets of the sanitizer tree, configured by make, built with g++).
# Seeds: tests/fuzz/corpus/<name>; dictionary: tests/fuzz/<name>.dict, or tests/fuzz/json.dict
# for targets with JSON seeds; new inputs go to BUILD_DIR/corpus, findings (crash-*, timeout-*,
# oom-*) to BUILD_DIR/artifacts with a log beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
engine=${1:-libfuzzer}
fuzz_build=${2:-build/fuzz}
driver_build=${3:-build/sanitize}
seconds=${4:-60}
jobs=${5:-2}

build_driver() {
  build=$driver_build
  .venv/bin/cmake --build "$build" -j "$jobs" --target $(sed 's/^/fuzz_/' "$build/fuzz_targets.txt")
}
case "$engine" in
  libfuzzer)
    bash scripts/setup.sh fuzz
    build=$fuzz_build
    # The fuzz build runs only here: built for this processor (clang refuses to pass the
    # engine's 256-bit vectors between functions on the baseline x86-64 target).
    if ! { .venv/bin/cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_FLAGS=-march=native \
             -DTARVEX_FUZZ=libfuzzer -DTARVEX_SANITIZE=ON -DTARVEX_MODULE=OFF -DTARVEX_TESTING=OFF \
             -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null &&
           .venv/bin/cmake --build "$build" -j "$jobs"; }; then
      echo "fuzz: the engine does not build with clang; falling back to our own driver" >&2
      build_driver
    fi ;;
  driver) build_driver ;;
  *) echo "fuzz: unknown engine '$engine' (libfuzzer or driver)" >&2; exit 2 ;;
esac

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=abort_on_error=1
mkdir -p "$build/artifacts"
run_target() {
  local name=$1
  local dict=() work="$build/corpus/$name" log="$build/artifacts/$name.log"
  mkdir -p "$work"
  if [ -f "tests/fuzz/$name.dict" ]; then
    dict=(-dict="tests/fuzz/$name.dict")
  elif compgen -G "tests/fuzz/corpus/$name/*.json" >/dev/null; then
    dict=(-dict=tests/fuzz/json.dict)
  fi
  if "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -seed=1 -artifact_prefix="$build/artifacts/$name-" "${dict[@]}" "$work" "tests/fuzz/corpus/$name" \
      >"$log" 2>&1; then
    echo "fuzz: $name: $(grep -hoE 'Done [0-9]+ runs|[0-9]+ mutated inputs ran' "$log" | tail -1), no finding"
  else
    echo "fuzz: $name FAILED (log: $log)"
    tail -40 "$log"
    return 1
  fi
}

failed=0
running=0
for name in $(cat "$build/fuzz_targets.txt"); do
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
