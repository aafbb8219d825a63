#!/usr/bin/env bash
# Installs what is missing, checks that every oracle does its job, builds the
# engine, its fuzz harnesses and its tests once (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, the libraries instrumented for the fuzzer), runs
# each fuzz harness briefly on its seeds, then runs the whole test suite with
# CTest.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
bash scripts/check-oracles.sh
jobs=${JOBS:-$(nproc)}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Sanitizer reports name files and lines through llvm-symbolizer.
if [[ -z ${ASAN_SYMBOLIZER_PATH:-} && -x /usr/lib/llvm-14/bin/llvm-symbolizer ]]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
# A test whose oracle is missing fails instead of skipping.
export CORVAN_REQUIRE_ORACLES=1
# The longest whole-corpus comparisons take every third file (1: all).
export CORVAN_CORPUS_STRIDE=${CORVAN_CORPUS_STRIDE:-3}

build=build/ci
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only -O1" \
  -DCORVAN_SANITIZE=ON -DCORVAN_FUZZ=ON -DCORVAN_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"

# Fuzz harnesses (libFuzzer), a few seconds each.
for harness in "$build"/tests/fuzz/fuzz_*; do
  name=${harness##*/fuzz_}
  seeds=tests/fuzz/seeds/$name
  corpus=$(mktemp -d)
  echo "fuzzing $name for ${FUZZ_SECONDS:-5}s"
  "$harness" -max_total_time="${FUZZ_SECONDS:-5}" -timeout=25 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$corpus-" \
    "$corpus" $([[ -d $seeds ]] && echo "$seeds") 2>"$corpus.log" || { tail -n 60 "$corpus.log"; exit 1; }
  rm -rf "$corpus" "$corpus.log"
done

ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "$@"
