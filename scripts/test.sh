#!/usr/bin/env bash
# Installs what is missing, builds the engine and its tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs each fuzz harness
# briefly on its seeds, then runs the whole test suite with CTest.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Fuzz harnesses (clang + libFuzzer), a few seconds each.
if compgen -G "tests/fuzz/*_fuzz.cpp" >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVAN_FUZZ=ON -DCORVAN_TESTS=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs"
  for harness in build/fuzz/tests/fuzz/fuzz_*; do
    name=${harness##*/fuzz_}
    seeds=tests/fuzz/seeds/$name
    corpus=$(mktemp -d)
    echo "fuzzing $name for ${FUZZ_SECONDS:-5}s"
    "$harness" -max_total_time="${FUZZ_SECONDS:-5}" -timeout=25 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$corpus-" \
      "$corpus" $([[ -d $seeds ]] && echo "$seeds") 2>"$corpus.log" || { tail -n 60 "$corpus.log"; exit 1; }
    rm -rf "$corpus" "$corpus.log"
  done
fi

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCORVAN_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 600 "$@"
