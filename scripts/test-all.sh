#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#   1. the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer,
#   2. the tests labelled "threads" under ThreadSanitizer,
#   3. every fuzz target for a bounded time,
#   4. a smoke run of the benchmarks,
#   5. a 10 s load smoke run of the box (scripts/load.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${VEX_FUZZ_SECONDS:-20}

step() { printf '\n=== %s\n' "$*"; }

step "ASan + UBSan build and full test suite"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DVEX_SANITIZE=ON -DVEX_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

step "ThreadSanitizer build, tests labelled threads"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DVEX_TSAN=ON -DVEX_BENCH=OFF
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threads

step "Fuzz targets, ${fuzz_seconds} s each"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DVEX_FUZZ=ON -DVEX_TESTS=OFF -DVEX_BENCH=OFF
cmake --build build/fuzz -j "$jobs"
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(mktemp -d)
  cp -r "fuzz/corpus/${name#fuzz_}/." "$corpus/"
  # fuzz/<target>.options: more options for that target (one line), e.g. its -max_len.
  options=()
  [ -f "fuzz/${name#fuzz_}.options" ] && read -r -a options < "fuzz/${name#fuzz_}.options"
  echo "--- $name"
  mkdir -p build/fuzz/artifacts
  "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/${name}-" \
    -dict="fuzz/${name#fuzz_}.dict" "${options[@]}" "$corpus" 2>&1 | tail -n 12
  rm -rf "$corpus"
done

step "Benchmark smoke run"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVEX_TESTS=OFF
cmake --build build/release -j "$jobs"
for bench in build/release/bench/bench_*; do
  [ -x "$bench" ] || continue
  "$bench" --benchmark_min_time=0.01
done

step "Load smoke run of the box (10 s, 10 clients)" && ./scripts/load.sh --seconds 10 --clients 10

step "All tests passed"
