#!/usr/bin/env bash
# Builds the fuzz harnesses (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ (or $FUZZ_BUILD_DIR) and runs
# each for SECONDS (default 60), starting from its seeds in fuzz/seeds and a
# corpus kept in the build folder.
#   ./fuzz.sh [SECONDS] [NAME...]
# One line per harness: executions, and "clean" or the fault with the path of
# the input that shows it. Keep such an input under fuzz/regressions/NAME/
# so that the normal tests replay it.
set -uo pipefail
cd "$(dirname "$0")"
seconds=60
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
bash scripts/setup.sh --fuzz || exit 1
build=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVADIV_FUZZ=ON -DVADIV_TESTS=OFF -DVADIV_BENCH=OFF \
  -DSANITIZE=address,undefined -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all" \
  -DCMAKE_C_FLAGS="-fno-sanitize-recover=all" >/dev/null || exit 1
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    names+=("$n")
  done
fi
targets=()
for n in "${names[@]}"; do
  [ -f "fuzz/${n}_fuzz.cpp" ] || { echo "no harness fuzz/${n}_fuzz.cpp"; exit 2; }
  targets+=("fuzz_$n")
done
cmake --build "$build" -j"${FUZZ_JOBS:-$(nproc)}" --target "${targets[@]}" >"$build/fuzz-build.log" 2>&1 ||
  { tail -30 "$build/fuzz-build.log"; exit 1; }

# The engine's operator new[] takes memory from its own heaps, which write
# their free-list links where clang poisons an array's cookie once the array
# is deleted: cookie poisoning would report the heap's own bookkeeping.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:allocator_may_return_null=1:poison_array_cookie=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for n in "${names[@]}"; do
  # Absolute paths: the tools' harnesses run inside a scratch folder.
  mkdir -p "$build/corpus/$n" "$build/artifacts/$n" "$build/logs"
  corpus=$(realpath "$build/corpus/$n")
  artifacts=$(realpath "$build/artifacts/$n")
  log="$build/logs/$n.log"
  rm -f "$artifacts"/*
  # The harness's scratch folders go with it, even when it dies.
  scratch="$build/tmp/$n"
  rm -rf "$scratch" && mkdir -p "$scratch"
  seeds=()
  [ -d "fuzz/seeds/$n" ] && seeds+=("fuzz/seeds/$n")
  TMPDIR=$(realpath "$scratch") "$build/bin/fuzz_$n" "$corpus" "${seeds[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -max_len=65536 -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$artifacts/" >"$log" 2>&1
  rc=$?
  rm -rf "$scratch"
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  [ -z "$execs" ] && execs=$(grep -o '#[0-9]*' "$log" | tail -1 | tr -d '#')
  repro=$(ls "$artifacts" 2>/dev/null | head -1)
  if [ $rc -eq 0 ] && [ -z "$repro" ]; then
    printf '%-16s %12s executions  clean\n' "$n" "${execs:-0}"
  else
    status=1
    fault=$(grep -m1 -oE 'ERROR: [A-Za-z]+: [^ ]+( [^ ]+)?|runtime error: .*|deadly signal|timeout|out-of-memory' "$log")
    printf '%-16s %12s executions  FAULT %s  reproducer %s  (log %s)\n' "$n" "${execs:-0}" \
      "${fault:-exit $rc}" "${repro:+$artifacts/$repro}" "$log"
  fi
done
exit $status
