#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) and runs each for a bounded time from its seeds.
#   scripts/fuzz.sh ENGINE BUILD_DIR SECONDS JOBS
# ENGINE: libfuzzer (clang from Debian, coverage-guided) or driver (our own mutation driver,
# the default compiler). Seeds: tests/fuzz/corpus/<name>; new inputs go to BUILD_DIR/corpus,
# findings (crash-*, timeout-*, oom-*) to BUILD_DIR/artifacts with a log beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
engine=${1:-libfuzzer}
build=${2:-build/fuzz}
seconds=${3:-60}
jobs=${4:-2}

cmake_args=(-DTARVEX_FUZZ="$engine" -DTARVEX_SANITIZE=ON -DTARVEX_MODULE=OFF -DTARVEX_TESTING=OFF
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
case "$engine" in
  libfuzzer)
    bash scripts/setup.sh fuzz
    cmake_args+=(-DCMAKE_CXX_COMPILER=clang++-14) ;;
  driver) build="$build-driver" ;;
  *) echo "fuzz: unknown engine '$engine' (libfuzzer or driver)" >&2; exit 2 ;;
esac
.venv/bin/cmake -S . -B "$build" "${cmake_args[@]}" >/dev/null
.venv/bin/cmake --build "$build" -j "$jobs"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=abort_on_error=1
mkdir -p "$build/artifacts"
run_target() {
  local name=$1
  local dict=() work="$build/corpus/$name" log="$build/artifacts/$name.log"
  mkdir -p "$work"
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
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
