#!/usr/bin/env bash
# scripts/demo.sh when port 10001 of its first address is taken: it takes the
# next free loopback address, says which, runs, and writes the picture.
#
#   demo_busy_address_test.sh DEMO_SCRIPT BIN_DIR
set -euo pipefail

demo="$1"
bin="$2"
work="$(mktemp -d)"
occupier_pid=""
cleanup() {
    if [ -n "$occupier_pid" ]; then kill "$occupier_pid" 2>/dev/null || true; wait "$occupier_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $1" >&2
    [ -f "$work/demo.out" ] && sed 's/^/  | /' "$work/demo.out" >&2
    exit 1
}

# waits_for FILE TEXT PID: until FILE holds TEXT (0) or PID has ended (1).
waits_for() {
    local deadline=$((SECONDS + 30))
    while ! grep -q "$2" "$1" 2>/dev/null; do
        if ! kill -0 "$3" 2>/dev/null || [ $SECONDS -gt $deadline ]; then return 1; fi
        sleep 0.05
    done
}

# Take port 10001 of an address that other runs are unlikely to use.
taken=""
for host in $(shuf -i 100-240 -n 40); do
    "$bin/kra64-netsim" --listen "127.0.0.$host:10001" >"$work/occupier.log" 2>&1 &
    occupier_pid=$!
    if waits_for "$work/occupier.log" listening "$occupier_pid"; then
        taken="$host"
        break
    fi
    wait "$occupier_pid" 2>/dev/null || true
    occupier_pid=""
done
[ -n "$taken" ] || fail "no free loopback address to occupy"

status=0
bash "$demo" --bin "$bin" --address "127.0.0.$taken" --seconds 1 --plot "$work/run.svg" \
    --calibration none >"$work/demo.out" 2>&1 || status=$?
[ $status -eq 0 ] || fail "the demo ended with status $status"
grep -q "127.0.0.$taken:10001 is taken, trying the next address" "$work/demo.out" || fail "no word of the taken address"
line="$(grep "kra64-netsim serves the simulated Ethernet device on" "$work/demo.out")" || fail "no address chosen"
chosen="$(sed -E 's/.* on 127\.0\.0\.([0-9]+):10001$/\1/' <<<"$line")"
[ "$chosen" -gt "$taken" ] || fail "chose 127.0.0.$chosen after 127.0.0.$taken"
grep -q "\[1\] net 127.0.0.$chosen |" "$work/demo.out" || fail "the component does not read 127.0.0.$chosen"
grep -q "a picture of the run" "$work/demo.out" && grep -qx "   $work/run.svg" "$work/demo.out" &&
    grep -qx "   as a PNG: rsvg-convert -o demo-run.png $work/run.svg" "$work/demo.out" || fail "no word of the picture"
[ -s "$work/run.svg" ] || fail "no picture"
echo "the demo took 127.0.0.$chosen after 127.0.0.$taken"
