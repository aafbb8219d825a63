#!/usr/bin/env bash
# Installs what is missing, checks that every oracle does its job, builds the
# engine, its fuzz harnesses and its tests once (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, the libraries instrumented for the fuzzer), runs
# each fuzz harness on its seeds and a fixed number of inputs made from them,
# then runs the whole test suite with CTest.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
bash scripts/check-oracles.sh
jobs=${JOBS:-$(nproc)}

# The sanitizer's allocator keeps the memory it has taken from the system
# instead of handing free pages back every few seconds: the next allocation
# would take them again, and each page so taken costs a page fault and
# clearing. Freed memory still waits in the quarantine, poisoned, as before.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:allocator_release_to_os_interval_ms=-1}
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
# lld links the sixty-odd large sanitized executables and libraries in
# about three fifths of the processor time ld.bfd takes.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only -O1" \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
  -DCORVAN_SANITIZE=ON -DCORVAN_FUZZ=ON -DCORVAN_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"

# Fuzz harnesses (libFuzzer). One commit gets one answer: each harness starts
# from its seeds in a fixed order with a fixed random seed and runs a fixed
# number of mutated inputs (no time limit, no corpus reloading), with address
# space randomisation off where the machine allows it, so that the same
# inputs are tried on every run. The per-input limit is far above what any
# input costs on a loaded two-core machine: a decoder bounds its own work.
# An input that fails is kept under $build/fuzz-failures/NAME; once it
# passes, it joins tests/fuzz/seeds/NAME.
fuzz_runs=${FUZZ_RUNS:-500}
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
for harness in "$build"/tests/fuzz/fuzz_*; do
  name=${harness##*/fuzz_}
  seeds=tests/fuzz/seeds/$name
  corpus=$(mktemp -d)
  failures=$build/fuzz-failures/$name
  mkdir -p "$failures"
  list=$corpus.seeds
  count=0
  options=(-seed=1 -reload=0 -timeout=120 -rss_limit_mb=2048 -print_final_stats=0 -artifact_prefix="$failures/")
  if [[ -d $seeds ]]; then
    find "$seeds" -type f | LC_ALL=C sort | paste -sd, - >"$list"
    count=$(find "$seeds" -type f | wc -l)
    ((count == 0)) || options+=("-seed_inputs=@$list")
  fi
  # Runs count the seeds and the empty input as well.
  options+=(-runs=$((count + 1 + fuzz_runs)))
  echo "fuzzing $name: $count seeds and $fuzz_runs inputs made from them"
  "${norandom[@]}" "$harness" "${options[@]}" "$corpus" 2>"$corpus.log" ||
    { tail -n 60 "$corpus.log"; echo "failing input kept in $failures" >&2; exit 1; }
  rm -rf "$corpus" "$corpus.log" "$list"
done

# The suite starts thousands of oracle processes and touches much fresh
# memory. On the virtual machines it runs on, process starts and page faults
# grow dearer with every other process doing the same at once: on eight
# processors, four tests at a time finish as soon as eight do and take about
# half the processor time (28 minutes against 51), so the suite runs on half
# the processors that the build uses.
test_jobs=${TEST_JOBS:-$(((jobs + 1) / 2))}
ctest --test-dir "$build" --output-on-failure -j "$test_jobs" --timeout 600 "$@"
