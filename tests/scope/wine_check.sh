#!/usr/bin/env bash
# kra64-scope.exe of a win64 build under Wine64, beside the native
# kra64-scope, both against the native kra64-netsim replaying a fixed
# recording: the same help, usage errors and failure texts with the same
# exit status, recordings with the same rows, and a picture a renderer draws.
#
# Usage: tests/scope/wine_check.sh [win64-build-dir] [native-build-dir]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$root/$1" ;; esac; }
win_build="$(absolute "${1:-build/win64}")"
native_build="$(absolute "${2:-build/native}")"
windows="$win_build/bin/kra64-scope.exe"
native="$native_build/bin/kra64-scope"
netsim="$native_build/bin/kra64-netsim"

say() { echo "scope-wine: $*"; }
for program in "$windows" "$native" "$netsim"; do
    [ -f "$program" ] || { say "FAILED: $program is missing (build the win64 and native presets)"; exit 1; }
done

# shellcheck source=scripts/wine-env.sh
. "$root/scripts/wine-env.sh"
work="$(mktemp -d)"
# shellcheck source=scripts/netsim-env.sh
. "$root/scripts/netsim-env.sh"
cleanup() {
    netsim_stop
    wine_env_stop
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

addresses="$(netsim_free_addresses 2)" || { say "FAILED: no free loopback address"; exit 1; }
replay_address="$(sed -n 1p <<<"$addresses")"
absent_address="$(sed -n 2p <<<"$addresses")"

# A fixed recording: 400 frames of a spot that wanders, values that test
# the notation (small, large, negative).
header="time,counter,port1"
for r in 0 1 2 3 4 5 6 7; do for c in 0 1 2 3 4 5 6 7; do header="$header,r${r}c$c"; done; done
header="$header,analog0,analog1,analog2,analog3"
{
    echo "$header"
    awk 'BEGIN {
        for (i = 0; i < 400; i++) {
            printf "%.6f,%d,%d", i * 0.02, i + 1, i % 256;
            for (k = 0; k < 64; k++) {
                dx = k % 8 - 3.5 - 3 * sin(i / 40); dy = int(k / 8) - 3.5 - 3 * cos(i / 55);
                printf ",%.9g", 3.9 * exp(-(dx * dx + dy * dy) / 3) + (k == 13 ? 1e-7 : 0);
            }
            printf ",%.9g,%.9g,%.9g,%.9g\n", sin(i / 10), -1e6 * cos(i / 7), 1.5e-38, i;
        }
    }'
} >fixed.csv

netsim_start "$netsim" "$replay_address" netsim.log --replay fixed.csv ||
    { say "FAILED: kra64-netsim does not listen: $(cat netsim.log)"; exit 1; }

wine_env_start "$win_build" || { say "FAILED: no Wine environment"; exit 1; }

# shellcheck source=scripts/check-results.sh
. "$root/scripts/check-results.sh"
# same NAME STATUS [ARGS...]: both programs, the same output and status.
same() {
    local name="$1" expected="$2"
    shift 2
    local native_status=0 windows_status=0
    "$native" "$@" </dev/null >native.out 2>&1 || native_status=$?
    wine_run 120 "$windows" "$@" </dev/null >windows.raw 2>&1 || windows_status=$?
    tr -d '\r' <windows.raw >windows.out
    local problem=""
    [ "$native_status" -eq "$windows_status" ] || problem="exit status $windows_status, native $native_status"
    [ "$native_status" -eq "$expected" ] || problem="${problem:+$problem; }exit status $native_status, not $expected"
    cmp -s native.out windows.out || problem="${problem:+$problem; }the output differs"
    if [ -n "$problem" ]; then
        bad "$name: $problem"
        diff native.out windows.out | head -n 10 | sed 's/^/    /' || true
    else
        ok "$name (exit $native_status)"
    fi
}

same "--help" 0 --help
same "no device" 2
same "a device that is neither" 2 serial
same "an address with a colon of its own" 1 "net:$replay_address:1" --duration 5
same "a refused address" 1 "net:$absent_address" --duration 5
same "a host the library refuses" 1 "net:300.1.1.1" --duration 5
same "a calibration file that does not load" 3 "net:$replay_address" --calibration missing.kracal3

# Both record the replay: the same rows, as far as both got.
status=0
"$native" "net:$replay_address" --duration 3 --record native.csv >native-record.out 2>&1 || status=$?
wine_run 120 "$windows" "net:$replay_address" --duration 3 --record windows.csv --plot windows.svg \
    >windows-record.raw 2>&1 || status=$((status + $?))
rows_native=$(wc -l <native.csv)
rows_windows=$(wc -l <windows.csv)
rows=$((rows_native < rows_windows ? rows_native : rows_windows))
if [ "$status" -ne 0 ]; then
    bad "recording: exit status $status: $(tr -d '\r' <windows-record.raw | tail -n 3)"
elif [ "$rows" -lt 50 ]; then
    bad "recording: only $rows rows"
elif ! cmp -s <(head -n "$rows" native.csv) <(head -n "$rows" windows.csv); then
    bad "recording: the rows differ"
    diff <(head -n "$rows" native.csv) <(head -n "$rows" windows.csv) | head -n 4 | cut -c 1-160 | sed 's/^/    /'
elif ! cmp -s <(cut -d, -f1-3 fixed.csv | head -n "$rows") <(cut -d, -f1-3 windows.csv | head -n "$rows"); then
    bad "recording: the time, counter and port differ from the replayed ones"
else
    ok "both recordings hold the replayed rows ($rows_native and $rows_windows rows)"
fi
if grep -q "^r1c5 " <(tr -d '\r' <windows-record.raw) && rsvg-convert -o windows.png windows.svg 2>/dev/null &&
    [ -s windows.png ]; then
    ok "the summary and the picture of the Windows build"
else
    bad "the summary or the picture of the Windows build"
fi

results scope-wine
