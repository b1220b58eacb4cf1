#!/usr/bin/env bash
# Builds the tests with sanitizers and runs them; any sanitizer report fails the run.
#   scripts/sanitize.sh address   AddressSanitizer and UndefinedBehaviorSanitizer, in
#                                 build-asan: the whole CTest suite.
#   scripts/sanitize.sh thread    ThreadSanitizer, in build-tsan: the tests of the threaded
#                                 parts (serial link, command exchange, event loop, pipeline
#                                 sender, task queue, controller lifecycle and endpoints, LED
#                                 programming, HTTP server).
# Further arguments are passed to ctest. Every report ends the process that made it, so its
# test fails. AddressSanitizer, LeakSanitizer and ThreadSanitizer also write their reports
# under <build dir>/sanitizer-reports/, from the service that the end-to-end tests start too,
# and the run fails when any is there. (GCC's undefined-behaviour runtime beside ASan writes
# to standard error only: the test's output, or the service's log that the test prints.)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-address}
shift || true

case "$kind" in
  address)
    dir=build-asan
    sanitizers=address,undefined
    targets=(src/all tests/all)  # what CTest runs; not the simulators and benchmarks
    # Left out: CrashSafety kills a child at a random moment 0.5 to 15 ms after it starts,
    # while an instrumented child needs over 100 ms to load before its first save, so no kill
    # would reach a save; waiting for the start-up would take minutes over a thousand kills.
    # The plain suite runs it.
    tests=(-E '^CrashSafety\.')
    ;;
  thread)
    dir=build-tsan
    sanitizers=thread
    targets=(kvor6_test controller_test core_test)
    tests=(-R '^(SerialLinkTest|CommandExchange|ExchangeWithBoard|EventLoopTest|OneShotQueryTest|PipelineClient|TaskQueueTest|ControllerLifecycle|EndpointsTest|StatusPollTest|RefusedSetConfigTest|ListsControllerBoard|LedProgrammingTest|HttpServerTest)\.')
    ;;
  *)
    echo "usage: $0 [address|thread] [ctest arguments...]" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh
# -O1 with line tables only: about half the compile time of -O2 -g on the heavy test files,
# and reports still name files and lines.
cmake -S . -B "$dir" -G Ninja -DACTIVATION_SANITIZE="$sanitizers" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"
cmake --build "$dir" -j2 --target "${targets[@]}"

reports="$PWD/$dir/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="log_path=$reports/asan:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=1:second_deadlock_stack=1"

status=0
ctest --test-dir "$dir" --output-on-failure -j2 "${tests[@]}" "$@" || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "=== $report"
    cat "$report"
  done
  echo "sanitize.sh: sanitizer reports above" >&2
  status=1
fi
exit "$status"
