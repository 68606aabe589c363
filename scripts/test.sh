#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds every configuration and
# runs all tests and checks. Prints one closing line "tests: N passed, N failed".
#
#   scripts/test.sh            everything
#   KRA64_FUZZ_SECONDS=60      how long the fuzzer runs (0 skips it)
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh || exit 1

jobs="$(nproc)"
fuzz_seconds="${KRA64_FUZZ_SECONDS:-60}"
passed=0
failed=0
failures=()
logdir="$root/build/logs"
mkdir -p "$logdir"

step() {  # step NAME COMMAND...: one check that passes or fails as a whole
    local name="$1"; shift
    local start=$SECONDS
    echo "==> $name"
    if "$@" >"$logdir/$name.log" 2>&1; then
        echo "    ok ($((SECONDS - start)) s)"
        return 0
    fi
    echo "    FAILED ($((SECONDS - start)) s); last lines of $logdir/$name.log:"
    tail -n 40 "$logdir/$name.log" | sed 's/^/    | /'
    return 1
}

check() {  # check NAME COMMAND...: a step counted as one test
    if step "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$1"); fi
}

build() {  # build PRESET
    cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs"
}

unit_tests() {  # unit_tests PRESET: build and run its CTest suite, counting each test
    local preset="$1"
    if ! step "build-$preset" build "$preset"; then
        failed=$((failed + 1)); failures+=("build-$preset"); return
    fi
    ctest_tests "$preset"
}

ctest_tests() {  # ctest_tests PRESET: run the CTest suite of a built preset, counting each test
    local preset="$1"
    local log="$logdir/ctest-$preset.log"
    echo "==> ctest-$preset"
    local start=$SECONDS
    ctest --preset "$preset" -j "$jobs" --timeout 300 >"$log" 2>&1
    local summary total bad
    summary="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)"
    if [ -z "$summary" ]; then
        echo "    FAILED: no test summary"; tail -n 40 "$log" | sed 's/^/    | /'
        failed=$((failed + 1)); failures+=("ctest-$preset"); return
    fi
    total="$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")"
    bad="$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$summary")"
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    echo "    $summary ($((SECONDS - start)) s)"
    if [ "$bad" -ne 0 ]; then
        failures+=("ctest-$preset")
        grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)' "$log" | sed 's/^/    | /'
    fi
}

unit_tests native
unit_tests native-asan
unit_tests native-tsan

check build-win32 build win32
check windows-dll-checks bash scripts/check-windows-dll.sh build/win32
# The 32-bit build runs under 32-bit Wine in a guest machine (scripts/vm).
check win32-vm-image bash scripts/vm/build-image.sh
ctest_tests win32
check build-win64 build win64
check wine-tests bash scripts/wine-tests.sh build/win64 build/native
check windows-package bash scripts/win-package.sh build/win32

if [ "$fuzz_seconds" -gt 0 ]; then
    check fuzz bash fuzz/run.sh "$fuzz_seconds"
fi

echo
if [ "${#failures[@]}" -gt 0 ]; then
    echo "failed steps: ${failures[*]}"
fi
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
