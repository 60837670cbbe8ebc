#!/usr/bin/env bash
# Sets up what is missing, builds the program and the benchmarks in Release
# and everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (warnings are errors in both), runs each fuzz target for a short while,
# then runs the whole test suite through CTest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Sanitizer builds of the heavier sources take well over a gigabyte each:
# run no more compilers at once than memory allows.
mem_kib=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
jobs=$(( mem_kib / (1536 * 1024) ))
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le "$(nproc)" ] || jobs=$(nproc)
bash "$root/scripts/setup.sh"

# The optimiser's flow analysis finds warnings the sanitized build does not:
# the program as run.sh builds it, and the benchmarks, must build cleanly in
# Release too. The tests are left to the sanitized build below.
release="$root/build/release-check"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMORVANE_WERROR=ON -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=ON
cmake --build "$release" -j "$jobs"

build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DMORVANE_SANITIZE=ON -DMORVANE_WERROR=ON -DMORVANE_BUILD_TESTS=ON -DMORVANE_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"

fuzz="$root/build/fuzz"
cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DMORVANE_FUZZ=ON -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF
cmake --build "$fuzz" -j "$jobs" --target morvane_fuzz_targets
for target in "$fuzz"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  corpus="$root/fuzz/corpus/$(basename "$target")"
  work=$(mktemp -d)
  echo "fuzzing $(basename "$target") for ${MORVANE_FUZZ_SECONDS:-20}s"
  "$target" -max_total_time="${MORVANE_FUZZ_SECONDS:-20}" -print_final_stats=0 "$work" \
    $( [ -d "$corpus" ] && echo "$corpus" ) 2>&1 | tail -n 3
  rm -rf "$work"
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
