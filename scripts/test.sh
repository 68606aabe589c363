#!/usr/bin/env bash
# The whole test suite: installs what it needs, then runs each preset's
# workflow (configure, build, test and, for win32, package; see the
# workflowPresets in CMakePresets.json) in order, and prints one closing line
# "tests: N passed, N failed, N skipped", counted from the JUnit file each
# test preset writes (build/<preset>/junit.xml). Logs: build/logs/<preset>.log;
# a workflow that fails shows its first error. A missing guest image (win32's
# tests) is built in the background from the start (build/logs/guest-image.log).
#
#   scripts/test.sh [--strict]
#   --help                               this text
#   --strict, KRA64_STRICT=1 or CI set   a skipped test counts as failed: with
#                                        everything installed, nothing may skip
#   KRA64_JOBS=N                         build and test jobs (default: nproc)
#   KRA64_FUZZ_SECONDS=S                 how long the fuzzer runs (default 60;
#                                        0 leaves the fuzz workflow out)
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

strict=0
if [ -n "${CI:-}" ] || [ "${KRA64_STRICT:-0}" = 1 ]; then strict=1; fi
for arg in "$@"; do
    case "$arg" in
    --strict) strict=1 ;;
    -h | --help)
        awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"
        exit 0
        ;;
    *)
        echo "test: unknown option $arg (see --help)" >&2
        exit 2
        ;;
    esac
done

bash scripts/setup.sh || exit 1

jobs="${KRA64_JOBS:-$(nproc)}"
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs" CTEST_PARALLEL_LEVEL="$jobs"
fuzz_seconds="${KRA64_FUZZ_SECONDS:-60}"
export KRA64_FUZZ_SECONDS="$fuzz_seconds"  # read by the fuzz preset

# native first: the Wine tests of win64 use its network simulator.
presets=(native native-asan native-tsan win32 win64)
if [ "$fuzz_seconds" -gt 0 ]; then presets+=(fuzz); fi
results_options=()
if [ "$strict" -eq 1 ]; then results_options+=(--strict); fi

# first_error LOG: the first error in a workflow's log (a compiler's, a
# linker's, CMake's, a failed test's) and the lines after it, else the last
# lines.
first_error() {
    local line
    line="$(grep -n -m 1 -E 'error:|Error:|CMake Error|FAILED:|\*\*\*Failed|\*\*\*Exception|\*\*\*Timeout|\[  FAILED  \]|Errors while running|Could not find executable|Unable to find executable|The following tests FAILED' "$1" | cut -d: -f1)"
    if [ -n "$line" ]; then
        echo "the first error, at line $line:"
        sed -n "$line,$((line + 19))p" "$1"
    else
        echo "no error line found; its last lines:"
        tail -n 20 "$1"
    fi
}

logdir="$root/build/logs"
mkdir -p "$logdir"
passed=0
failed=0
skipped=0
failures=()

# The guest image of the win32 tests takes minutes, most of them in one
# emulated boot, and needs nothing the builds make: when it is missing, it is
# built in the background while the native workflows run (as root, which it
# needs; otherwise the win32 tests build it and say what is missing). The
# win32 tests wait for it through the image's lock.
image_pid=""
image_started=$SECONDS
if [ "$(id -u)" -eq 0 ] && [ ! -f "$(bash scripts/vm/build-image.sh --dir)/ready" ]; then
    echo "==> guest image, built in the background (log: $logdir/guest-image.log)"
    # A session of its own: a stop ends all of it, QEMU and dpkg included.
    setsid bash scripts/vm/build-image.sh >"$logdir/guest-image.log" 2>&1 &
    image_pid=$!
fi
stop_image() {
    if [ -n "$image_pid" ]; then
        kill -TERM -- "-$image_pid" 2>/dev/null
        wait "$image_pid" 2>/dev/null
        image_pid=""
    fi
}
trap 'stop_image; exit 130' INT
trap 'stop_image; exit 143' TERM
# wait_image: before the win32 workflow, the background build's result.
wait_image() {
    [ -n "$image_pid" ] || return 0
    echo "==> guest image"
    if wait "$image_pid"; then
        echo "    ok ($((SECONDS - image_started)) s)"
    else
        echo "    FAILED ($((SECONDS - image_started)) s); the log: $logdir/guest-image.log"
        tail -n 20 "$logdir/guest-image.log" | sed 's/^/    | /'
    fi
    image_pid=""
}

for preset in "${presets[@]}"; do
    if [ "$preset" = win32 ]; then wait_image; fi
    log="$logdir/$preset.log"
    junit="$root/build/$preset/junit.xml"
    rm -f "$junit"
    echo "==> $preset"
    start=$SECONDS
    cmake --workflow --preset "$preset" >"$log" 2>&1
    status=$?
    took="$((SECONDS - start)) s"

    if results="$(python3 scripts/test-results.py "${results_options[@]}" "$junit" 2>/dev/null)"; then
        read -r p f s <<<"$(head -n 1 <<<"$results")"
        details="$(tail -n +2 <<<"$results")"
    else
        p=0 f=0 s=0 details=""  # no tests ran: the workflow stopped before
    fi
    # A workflow that failed outside its tests (configure, build, package)
    # counts as one failed test.
    if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then
        f=1
        details="failed   the $preset workflow outside its tests (exit status $status)${details:+$'\n'$details}"
    fi
    passed=$((passed + p))
    failed=$((failed + f))
    skipped=$((skipped + s))

    if [ "$f" -eq 0 ]; then
        echo "    ok ($took): $p passed, $s skipped"
    else
        failures+=("$preset")
        echo "    FAILED ($took): $p passed, $f failed, $s skipped; the log: $log"
        first_error "$log" | sed 's/^/    | /'
    fi
    if [ -n "$details" ]; then sed 's/^/    /' <<<"$details"; fi
done

wait_image

echo
if [ "${#failures[@]}" -gt 0 ]; then
    echo "failed workflows: ${failures[*]} (logs in build/logs/)"
fi
echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
