#!/usr/bin/env bash
# The whole test suite: installs what it needs, then runs each preset's
# workflow (configure, build, test and, for win32, package; see the
# workflowPresets in CMakePresets.json) and prints one closing line
# "tests: N passed, N failed, N skipped", counted from the JUnit file each
# test preset writes (build/<preset>/junit.xml). Logs: build/logs/<preset>.log;
# a workflow that fails shows its first error. A missing guest image (win32's
# tests) is built in the background from the start (build/logs/guest-image.log).
#
# Three lanes of workflows run side by side: native and win32 (whose tests
# wait for the guest image); native-asan, win64 and fuzz; native-tsan. The
# Windows workflows start once native has ended (their tests use its
# kra64-netsim). Each workflow's result shows when it ends. Ctrl-C stops everything and prints the summary of what
# ran (exit status 130).
#
#   scripts/test.sh [--strict]
#   --help                               this text
#   --strict, KRA64_STRICT=1 or CI set   a skipped test counts as failed: with
#                                        everything installed, nothing may skip
#   KRA64_JOBS=N                         build and test jobs of each lane
#                                        (default: nproc)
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

# A workflow starts when the one before it in its lane has ended, and the
# Windows ones when native has ended too.
presets=(native native-asan native-tsan win32 win64)
declare -A follows=([win32]=native [win64]=native-asan)
declare -A needs=([win64]=native [win32]=native)
if [ "$fuzz_seconds" -gt 0 ]; then
    presets+=(fuzz)
    follows[fuzz]=win64
fi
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
# What each workflow left: <preset>.counts ("passed failed skipped") once it
# ended, <preset>.started while it runs.
state="$(mktemp -d)"
trap 'rm -rf "$state"' EXIT

# run_workflow PRESET: one workflow; leaves its result block (what it
# prints) and its counts.
run_workflow() {
    local preset="$1"
    local log="$logdir/$preset.log" junit="$root/build/$preset/junit.xml"
    local start=$SECONDS status results p f s details took
    rm -f "$junit"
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
    {
        echo "==> $preset"
        if [ "$f" -eq 0 ]; then
            echo "    ok ($took): $p passed, $s skipped"
        else
            echo "    FAILED ($took): $p passed, $f failed, $s skipped; the log: $log"
            first_error "$log" | sed 's/^/    | /'
        fi
        if [ -n "$details" ]; then sed 's/^/    /' <<<"$details"; fi
    } >"$state/$preset.block"
    echo "$p $f $s" >"$state/$preset.counts"
}

# Every workflow and the image's build run as jobs, each in a process group
# of its own, which this shell starts and waits for: Ctrl-C reaches this
# shell alone, which then stops the jobs and all they started. Nothing of
# theirs reads the terminal.
set -m
declare -A running=()  # job's process id -> preset
start_workflow() {
    touch "$state/$1.started"
    run_workflow "$1" </dev/null &
    running[$!]="$1"
}

# The guest image of the win32 tests takes minutes, most of them in one
# emulated boot, and needs nothing the builds make: when it is missing, it is
# built in the background from the start (as root, which it needs; otherwise
# the win32 tests build it and say what is missing). The win32 tests wait
# for it through the image's lock.
image_pid=""
image_started=$SECONDS
if [ "$(id -u)" -eq 0 ] && [ ! -f "$(bash scripts/vm/build-image.sh --dir)/ready" ]; then
    echo "==> guest image, built in the background (log: $logdir/guest-image.log)"
    bash scripts/vm/build-image.sh </dev/null >"$logdir/guest-image.log" 2>&1 &
    image_pid=$!
fi

# image_result STATUS: the background build's result.
image_result() {
    echo "==> guest image"
    if [ "$1" -eq 0 ]; then
        echo "    ok ($((SECONDS - image_started)) s)"
    else
        echo "    FAILED ($((SECONDS - image_started)) s); the log: $logdir/guest-image.log"
        tail -n 20 "$logdir/guest-image.log" | sed 's/^/    | /'
    fi
}

# summary: the closing lines, from the workflows that ended.
failed_presets=()
summary() {
    local preset p f s passed=0 failed=0 skipped=0
    failed_presets=()
    for preset in "${presets[@]}"; do
        [ -f "$state/$preset.counts" ] || continue
        read -r p f s <"$state/$preset.counts"
        passed=$((passed + p))
        failed=$((failed + f))
        skipped=$((skipped + s))
        [ "$f" -eq 0 ] || failed_presets+=("$preset")
    done
    echo
    if [ "${#failed_presets[@]}" -gt 0 ]; then
        echo "failed workflows: ${failed_presets[*]} (logs in build/logs/)"
    fi
    echo "tests: $passed passed, $failed failed, $skipped skipped"
}

# stop_jobs: ends every job and all it started: nothing of theirs goes on
# after the summary (SIGKILL for what has not ended 20 s after SIGTERM).
stop_jobs() {
    local pid tries
    for pid in "${!running[@]}" $image_pid; do
        kill -TERM -- "-$pid" 2>/dev/null
    done
    for pid in "${!running[@]}" $image_pid; do
        wait "$pid" 2>/dev/null
        for ((tries = 0; tries < 200; tries++)); do
            kill -0 -- "-$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL -- "-$pid" 2>/dev/null
    done
}

interrupted() {
    trap '' INT TERM
    stop_jobs
    local preset stopped=() not_run=()
    for preset in "${presets[@]}"; do
        [ -f "$state/$preset.counts" ] && continue
        if [ -f "$state/$preset.started" ]; then stopped+=("$preset"); else not_run+=("$preset"); fi
    done
    echo
    echo "test: interrupted; the summary of what ran until then"
    if [ -n "$image_pid" ]; then echo "stopped: the guest image's build"; fi
    if [ "${#stopped[@]}" -gt 0 ]; then echo "stopped: ${stopped[*]}"; fi
    if [ "${#not_run[@]}" -gt 0 ]; then echo "not run: ${not_run[*]}"; fi
    summary
    exit "$1"
}
trap 'interrupted 130' INT
trap 'interrupted 143' TERM

# start_ready: starts each workflow whose turn has come.
start_ready() {
    local preset before
    for preset in "${presets[@]}"; do
        [ -f "$state/$preset.started" ] && continue
        for before in ${follows[$preset]:-} ${needs[$preset]:-}; do
            [ -f "$state/$before.counts" ] || continue 2
        done
        start_workflow "$preset"
    done
}

start_ready
while [ "${#running[@]}" -gt 0 ] || [ -n "$image_pid" ]; do
    finished=""
    wait -n -p finished "${!running[@]}" $image_pid
    status=$?
    if [ -z "$finished" ]; then break; fi  # no job left to wait for
    if [ "$finished" = "$image_pid" ]; then
        image_pid=""
        image_result "$status"
        continue
    fi
    preset="${running[$finished]}"
    unset "running[$finished]"
    if [ ! -f "$state/$preset.counts" ]; then
        echo "0 1 0" >"$state/$preset.counts"  # ended without a word
        echo "==> $preset"$'\n'"    FAILED: the workflow's runner ended with $status" >"$state/$preset.block"
    fi
    cat "$state/$preset.block"
    start_ready
done

summary
[ "${#failed_presets[@]}" -eq 0 ]
