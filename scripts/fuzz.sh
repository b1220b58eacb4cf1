#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz/ and runs them.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   fuzz each target for SECONDS (default $FUZZ_SECONDS,
#                                           else 60), then merge what it found into its saved
#                                           corpus fuzz/corpus/<target>/, keeping it minimal
#   scripts/fuzz.sh --replay [TARGET...]    run every saved input once, no new fuzzing
#
# Targets are the file names of fuzz/*_fuzzer.cpp without "_fuzzer"; all when none is named.
# $FUZZ_OPTIONS adds libFuzzer options to the fuzzing runs (e.g. "-use_value_profile=1");
# fuzz/dict/<target>.dict, when there is one, is the target's dictionary.
# Fails when any target crashes; the crashing input is kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

replay=false
seconds=${FUZZ_SECONDS:-60}
if [ "${1:-}" = "--replay" ]; then
  replay=true
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzzer.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzzer}")
  done
fi

scripts/install-deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DACTIVATION_FUZZ=ON >/dev/null
cmake --build build-fuzz -j2 --target fuzz_targets

artifacts=build-fuzz/artifacts
logs=build-fuzz/fuzz-logs
mkdir -p "$artifacts" "$logs"
failed=()
for target in "${targets[@]}"; do
  binary=build-fuzz/fuzz/${target}_fuzzer
  corpus=fuzz/corpus/$target
  log=$logs/$target.log
  options=(-timeout=10 -print_final_stats=1 "-artifact_prefix=$artifacts/$target-")
  if $replay; then
    if [ ! -d "$corpus" ]; then
      echo "fuzz: $target has no saved corpus $corpus" >"$log"
      failed+=("$target")
    elif "$binary" "${options[@]}" -runs=0 "$corpus" >"$log" 2>&1; then
      echo "fuzz: $target: $(ls "$corpus" | wc -l) saved inputs replayed"
    else
      failed+=("$target")
    fi
    continue
  fi
  # New finds go to a directory of their own; then the saved corpus becomes a small set of
  # inputs that reaches every code edge that both reach (hit counts aside, to keep it small).
  mkdir -p "$corpus"
  if [ -f "fuzz/dict/$target.dict" ]; then options+=("-dict=fuzz/dict/$target.dict"); fi
  found=build-fuzz/corpus-found/$target
  merged=build-fuzz/corpus-merged/$target
  rm -rf "$found" "$merged"
  mkdir -p "$found" "$merged"
  # shellcheck disable=SC2086 # the options are words
  if ! "$binary" "${options[@]}" ${FUZZ_OPTIONS:-} -max_total_time="$seconds" "$found" "$corpus" \
    >"$log" 2>&1; then
    failed+=("$target")
    continue
  fi
  "$binary" "${options[@]}" -set_cover_merge=1 -use_counters=0 "$merged" "$corpus" "$found" >>"$log" 2>&1
  # Inputs saved under a name of their own (crashes kept for good) stay as they are; the
  # others are named by the SHA-1 of their content.
  if [ -n "$(ls "$merged")" ]; then
    find "$corpus" -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
    cp "$merged"/* "$corpus"/
    for named in "$corpus"/*; do
      [[ "$(basename "$named")" =~ ^[0-9a-f]{40}$ ]] && continue
      rm -f "$corpus/$(sha1sum "$named" | cut -c1-40)"
    done
  fi
  echo "fuzz: $target: $(grep -Eo 'stat::number_of_executed_units: [0-9]+' "$log" | head -1 |
    grep -Eo '[0-9]+') runs in ${seconds}s, $(ls "$corpus" | wc -l) inputs saved"
done

if [ ${#failed[@]} -gt 0 ]; then
  for target in "${failed[@]}"; do
    echo "fuzz: $target FAILED; the end of $logs/$target.log:" >&2
    tail -n 40 "$logs/$target.log" >&2
  done
  echo "fuzz: failed: ${failed[*]} (crashing inputs are in $artifacts/)" >&2
  exit 1
fi
echo "fuzz: no crashes"
