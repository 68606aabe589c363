#!/usr/bin/env bash
# Runs the 32-bit product and its tests under 32-bit Wine in the test guest
# (scripts/vm): the Windows test program (the calling-convention check, the
# dialog driven and photographed, the lifecycle with the stand-in device
# library over USB and over Ethernet to kra64-netsim on the guest's
# loopback, unloading and process exit while components run), the portable
# unit tests built for win32, and the table of calibrated values, which must
# match the native build's bit for bit. One boot runs everything; the parts
# are then checked one by one.
#
# Usage: scripts/win32-vm-tests.sh run   [win32-build] [native-build]
#        scripts/win32-vm-tests.sh check PART [win32-build] [native-build]
#        scripts/win32-vm-tests.sh all   [win32-build] [native-build]
#        scripts/win32-vm-tests.sh address-space [win32-build]
# PART: stack, program, calibration-table, or unit:<program>. Defaults:
# build/win32 and build/native (which provides kra64-netsim and the native
# calibration_table). Results land in <win32-build>/vm-test.
#
# address-space runs on demand, in a boot of its own, the bench of what the
# 32-bit DLL takes of its process's address space with 16 MiB calibration
# files and what it leaves after FreeLibrary (kra64_address_space_bench.exe;
# boot and bench take 7 to 8 minutes under emulation at load 30 to 55). It
# prints the bench's table and the load averages, and keeps everything in
# <win32-build>/vm-address-space; the C runtime heap's blocks left after
# FreeLibrary are listed in its job/out/address-space.err.
# ADDRESS_SPACE_ARGS="cycles concurrent" changes the bench's 16 and 4.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$root/$1" ;; esac; }
command="${1:-all}"
[ $# -gt 0 ] && shift
part=""
if [ "$command" = check ]; then
    part="${1:?check needs a part}"
    shift
fi
win_build="$(absolute "${1:-build/win32}")"
native_build="$(absolute "${2:-build/native}")"
results="$win_build/vm-test"
job="$results/job"
out="$job/out"

# shellcheck source=scripts/module-debug-lines.sh
. "$root/scripts/module-debug-lines.sh"

say() { echo "win32-vm: $*"; }
fail() {
    say "FAILED: $*"
    exit 1
}

# Time limits inside the guest, per program.
program_limit=600
unit_limit=600

# The unit test programs of the win32 build, as its CMake configuration lists them.
unit_programs() {
    cat "$win_build/win32-unit-tests.txt" 2>/dev/null || true
}

run_guest() {
    for file in kra64.dll tavokra-1.3-x86.dll kra64_wine_test.exe calibration_table.exe; do
        [ -f "$win_build/bin/$file" ] || fail "$win_build/bin/$file is missing (build the win32 preset first)"
    done
    [ -x "$native_build/bin/kra64-netsim" ] || fail "$native_build/bin/kra64-netsim is missing (build the native preset first)"

    local started=$SECONDS image="present"
    [ -f "$(bash "$root/scripts/vm/build-image.sh" --dir)/ready" ] || image="built"
    bash "$root/scripts/vm/build-image.sh" || fail "the guest image could not be built"
    [ "$image" = built ] && image="built in $((SECONDS - started)) s"

    rm -rf "$results"
    mkdir -p "$job/bin"
    cp "$win_build"/bin/*.exe "$win_build"/bin/*.dll "$job/bin/"
    rm -f "$job/bin/kra64-host.exe"
    cp -r "$root/calibration/examples" "$job/examples"
    cp "$native_build/bin/kra64-netsim" "$job/"
    cp "$root/scripts/vm/win32-tests-job.sh" "$job/run.sh"
    {
        echo "PROGRAM_LIMIT=$program_limit"
        echo "UNIT_LIMIT=$unit_limit"
        echo "UNIT_PROGRAMS=\"$(unit_programs | tr '\n' ' ')\""
    } >"$job/settings"

    started=$SECONDS
    local status=0
    bash "$root/scripts/vm/run-job.sh" "$job" 1800 || status=$?
    local boot
    boot="$(grep -o 'job starts [0-9.]* s after boot' "$out/console.log" 2>/dev/null | grep -o '[0-9.]*' || echo '?')"
    {
        echo "image: $image"
        echo "boot to job start: ${boot} s"
        echo "boot, job and power-off: $((SECONDS - started)) s"
        [ -f "$out/times" ] && sed 's/^/part /' "$out/times"
    } | tee "$results/figures.txt"
    [ "$status" -eq 0 ] || fail "the guest run failed with $status (see $out)"

    # The screenshots come back as BMP files.
    for bmp in "$out"/program/*.bmp; do
        [ -f "$bmp" ] || continue
        convert "$bmp" "$results/$(basename "${bmp%.bmp}").png" && rm -f "$bmp"
    done
    say "results in $results"
}

run_address_space() {
    local results="$win_build/vm-address-space"
    local job="$results/job" limit=2400
    for file in kra64.dll tavokra-1.3-x86.dll kra64_load_probe.dll kra64_address_space_bench.exe; do
        [ -f "$win_build/bin/$file" ] || fail "$win_build/bin/$file is missing (build the win32 preset first)"
    done
    bash "$root/scripts/vm/build-image.sh" || fail "the guest image could not be built"
    rm -rf "$results"
    mkdir -p "$job/bin"
    for file in kra64.dll tavokra-1.3-x86.dll kra64_load_probe.dll kra64_address_space_bench.exe; do
        cp "$win_build/bin/$file" "$job/bin/"
    done
    cp "$root/scripts/vm/address-space-job.sh" "$job/run.sh"
    {
        echo "BENCH_LIMIT=$((limit - 120))"
        echo "BENCH_ARGUMENTS=\"${ADDRESS_SPACE_ARGS:-}\""
    } >"$job/settings"

    local started=$SECONDS status=0 load_before load_after
    load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
    bash "$root/scripts/vm/run-job.sh" "$job" "$limit" || status=$?
    load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
    local out="$job/out"
    {
        echo "boot, bench and power-off: $((SECONDS - started)) s"
        [ -f "$out/times" ] && sed 's/^/part /' "$out/times"
        echo "load average of this machine (1, 5, 15 min): $load_before before, $load_after after"
        [ -f "$out/guest-load" ] && echo "load average of the guest: $(paste -sd'|' "$out/guest-load" | sed 's/|/ before, /') after"
    } >"$results/figures.txt"
    [ "$status" -eq 0 ] || fail "the guest run failed with $status (see $out)"
    [ -f "$out/address-space.status" ] || fail "the bench did not run (see $out/job.log)"
    cat "$out/address-space.log"
    echo
    cat "$results/figures.txt"
    local bench_status
    bench_status="$(tr -d '[:space:]' <"$out/address-space.status")"
    if [ "$bench_status" -ne 0 ]; then
        show_log "$out/address-space.err"
        fail "kra64_address_space_bench.exe ended with $bench_status"
    fi
    say "the C runtime heap's blocks left after FreeLibrary: $out/address-space.err"
    say "results in $results"
}

part_status() {  # part_status NAME: the guest's exit code of a part
    [ -f "$out/$1.status" ] || fail "no result for $1 (the guest run did not get there; see $out/job.log)"
    tr -d '[:space:]' <"$out/$1.status"
}

show_log() {
    sed 's/^/  | /' "$1" | tail -n 60
}

check_counts() {  # check_counts LOG: the test program's "N passed, N failed" line
    local counts
    counts="$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$1" | tail -n 1 || true)"
    [ -n "$counts" ] || { show_log "$1"; fail "the test program printed no result line"; }
    echo "$counts"
}

check_part() {
    case "$1" in
        stack)
            local status counts
            status="$(part_status stack)"
            counts="$(check_counts "$out/stack.log")"
            grep -E '^(\[ RUN|FAILED)' "$out/stack.log" || true
            [ "$status" -eq 0 ] || { show_log "$out/stack.log"; fail "the stack check ended with $status"; }
            say "stack pointer across every entry point: $counts"
            ;;
        program)
            local status counts problems=()
            status="$(part_status program)"
            counts="$(check_counts "$out/program.log")"
            grep -E '^FAILED' "$out/program.log" || true
            [ "$status" -eq 0 ] || problems+=("the test program ended with $status")
            while read -r line; do say "debug output has \"$line\""; done < <(found_debug_lines "$out/program.err")
            while read -r line; do
                problems+=("the debug output lacks \"$line\"")
            done < <(missing_debug_lines "$out/program.err")
            if [ -f "$results/configuration-dialog.png" ]; then
                say "screenshot of the 32-bit dialog: $results/configuration-dialog.png"
            else
                problems+=("no screenshot of the dialog")
            fi
            say "dialog, lifecycle, unloading: $counts"
            if [ ${#problems[@]} -gt 0 ]; then
                show_log "$out/program.log"
                for problem in "${problems[@]}"; do say "FAILED: $problem"; done
                exit 1
            fi
            ;;
        unit:*)
            local program="${1#unit:}" status
            status="$(part_status "unit-$program")"
            grep -E '^\[  (PASSED|FAILED|SKIPPED) ' "$out/unit-$program.log" || true
            if [ "$status" -ne 0 ]; then
                show_log "$out/unit-$program.log"
                fail "$program.exe ended with $status"
            fi
            say "$program.exe passed under 32-bit Wine"
            ;;
        calibration-table)
            local status native="$results/calibration-table-native.txt"
            status="$(part_status calibration-table)"
            [ "$status" -eq 0 ] || { show_log "$out/calibration-table.log"; fail "calibration_table.exe ended with $status"; }
            [ -x "$native_build/bin/calibration_table" ] || fail "$native_build/bin/calibration_table is missing"
            (cd "$results" && "$native_build/bin/calibration_table" "$root/calibration/examples" "$results/awkward-native.kracal3") >"$native"
            tr -d '\r' <"$out/calibration-table.log" >"$results/calibration-table-win32.txt"
            if ! diff -u "$native" "$results/calibration-table-win32.txt" >"$results/calibration-table.diff"; then
                head -n 40 "$results/calibration-table.diff"
                fail "the win32 build calibrates differently ($(grep -c '^+[^+]' "$results/calibration-table.diff") of $(wc -l <"$native") lines; see $results/calibration-table.diff)"
            fi
            say "calibrated values agree bit for bit with the native build ($(wc -l <"$native") lines)"
            ;;
        *) fail "unknown part $1" ;;
    esac
}

case "$command" in
    run) run_guest ;;
    check) check_part "$part" ;;
    all)
        run_guest
        failed=0
        for p in stack program calibration-table $(unit_programs | sed 's/^/unit:/'); do
            echo "== win32 $p"
            (check_part "$p") || failed=$((failed + 1))
        done
        [ "$failed" -eq 0 ] || fail "$failed parts failed"
        say "all passed"
        ;;
    address-space) run_address_space ;;
    *) echo "usage: $0 run|check PART|all [win32-build] [native-build] | address-space [win32-build]" >&2; exit 2 ;;
esac
