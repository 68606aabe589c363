#!/usr/bin/env bash
# Runs the Windows test program (tests/win) of a win64 build under Wine64:
# the configuration dialog driven on an X display, the lifecycle with the
# stand-in device library over USB and over Ethernet to kra64-netsim, and
# unloading while components run. Builds nothing.
#
# Usage: scripts/wine-tests.sh [win64-build-dir] [native-build-dir]
#        (defaults: build/win64 and build/native)
# The native build provides bin/kra64-netsim. Results, the debug output and
# the screenshots land in <win64-build-dir>/wine-test.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$root/$1" ;; esac; }
win_build="$(absolute "${1:-build/win64}")"
native_build="$(absolute "${2:-build/native}")"

say() { echo "wine-tests: $*"; }
fail() {
    say "FAILED: $*"
    exit 1
}

program="$win_build/bin/kra64_wine_test.exe"
for file in "$win_build/bin/kra64.dll" "$win_build/bin/tavokra-1.3-x86.dll" "$program"; do
    [ -f "$file" ] || fail "$file is missing (build the win64 preset first)"
done
netsim="$native_build/bin/kra64-netsim"
[ -x "$netsim" ] || fail "$netsim is missing (build the native preset first)"

# shellcheck source=scripts/wine-env.sh
. "$root/scripts/wine-env.sh"

out="$win_build/wine-test"
rm -rf "$out"
mkdir -p "$out"

# shellcheck source=scripts/netsim-env.sh
. "$root/scripts/netsim-env.sh"
cleanup() {
    netsim_stop
    wine_env_stop
}
trap cleanup EXIT

# The module always connects to port 10001, so the simulated device gets a
# loopback address of its own, one that nobody else serves right now.
addresses="$(netsim_free_addresses 3)" || fail "no free loopback address for the network simulator"
netsim_address="$(sed -n 1p <<<"$addresses")"
absent_address="$(sed -n 2p <<<"$addresses")"
second_address="$(sed -n 3p <<<"$addresses")"
netsim_start "$netsim" "$netsim_address" "$out/netsim.log" --listen "$second_address:10001" ||
    fail "kra64-netsim does not listen on $netsim_address:10001 (see $out/netsim.log)"
say "kra64-netsim serves $netsim_address:10001 and $second_address:10001 (pid $netsim_pid); nothing serves $absent_address"

wine_env_start "$win_build" || fail "the Wine environment could not be set up"

say "running $(basename "$program") under Wine64 on $DISPLAY"
status=0
(
    cd "$out"
    # debugstr shows OutputDebugStringA, which carries the module's log lines.
    KRA64_NETSIM_ADDRESS="$netsim_address" KRA64_NETSIM_SECOND_ADDRESS="$second_address" \
        KRA64_NETSIM_ABSENT_ADDRESS="$absent_address" \
        WINEDEBUG="-all,+debugstr" wine_run 300 "$program" 2>"$out/debug-output.log"
) | tee "$out/test-output.log" || status=$?

problems=()
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    problems+=("the test program did not end within 300 s")
elif [ "$status" -ne 0 ]; then
    problems+=("the test program exited with $status")
fi
counts="$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$out/test-output.log" | tail -n 1 || true)"
[ -n "$counts" ] || problems+=("the test program printed no result line")

# shellcheck source=scripts/module-debug-lines.sh
. "$root/scripts/module-debug-lines.sh"
while read -r line; do say "debug output has \"$line\""; done < <(found_debug_lines "$out/debug-output.log")
while read -r line; do
    problems+=("the debug output lacks \"$line\" (see $out/debug-output.log)")
done < <(missing_debug_lines "$out/debug-output.log")

screenshot="$out/configuration-dialog.png"
if [ -f "$out/configuration-dialog.bmp" ]; then
    for bmp in "$out"/*.bmp; do
        convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
    done
fi
if [ -f "$screenshot" ]; then
    say "screenshot of the dialog: $screenshot"
else
    problems+=("no screenshot of the dialog")
fi

echo
echo "== Wine tests (win64 under Wine64) =="
echo "test program: ${counts:-no result}"
echo "debug lines:  $(found_debug_lines "$out/debug-output.log" | wc -l)/${#module_debug_lines[@]} found"
echo "output:       $out"
if [ ${#problems[@]} -gt 0 ]; then
    for problem in "${problems[@]}"; do echo "FAILED: $problem"; done
    exit 1
fi
echo "wine-tests: all passed"
