#!/usr/bin/env bash
# scripts/demo.sh with the programs of a build (--bin):
#   paths    relative --bin, --calibration and --plot are taken from the
#            folder the demo is started in, and nothing lands elsewhere
#   ctrl-c   Ctrl-C while kra64-host runs: the demo says it was interrupted
#            and exits 130, not 0
#
#   demo_script_test.sh CASE DEMO_SCRIPT BIN_DIR CALIBRATION_FILE
set -euo pipefail

case="$1"
demo="$(realpath "$2")"
bin="$(realpath "$3")"
calibration="$(realpath "$4")"
work="$(mktemp -d)"
demo_pid=""
cleanup() {
    if [ -n "$demo_pid" ]; then kill -TERM -- "-$demo_pid" 2>/dev/null || true; wait "$demo_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $1" >&2
    [ -f "$work/demo.out" ] && sed 's/^/  | /' "$work/demo.out" >&2
    exit 1
}

# An address that other runs are unlikely to use; the demo takes the next
# one when it is taken.
address="127.0.0.$(shuf -i 100-230 -n 1)"
mkdir "$work/caller"

case "$case" in
paths)
    cp "$calibration" "$work/caller/mine.kracal3"
    relative_bin="$(realpath --relative-to="$work/caller" "$bin")"
    status=0
    (cd "$work/caller" && bash "$demo" --bin "$relative_bin" --address "$address" --seconds 1 \
        --calibration mine.kracal3 --plot run.svg) >"$work/demo.out" 2>&1 || status=$?
    [ $status -eq 0 ] || fail "the demo ended with status $status"
    [ -s "$work/caller/run.svg" ] || fail "no picture in the caller's folder"
    grep -qx "   $work/caller/run.svg" "$work/demo.out" || fail "the picture is not named as written"
    grep -q "cal=mine.kracal3" "$work/demo.out" || fail "the Ethernet component does not use the caller's file"
    [ ! -e "$bin/run.svg" ] || fail "a picture landed beside the programs"
    echo "relative paths were taken from the caller's folder"
    ;;
ctrl-c)
    # As a terminal's Ctrl-C does: SIGINT to the demo's process group, while
    # kra64-host shows values.
    set -m
    bash "$demo" --bin "$bin" --address "$address" --seconds 600 --calibration none \
        --plot "$work/run.svg" >"$work/demo.out" 2>&1 &
    demo_pid=$!
    set +m
    deadline=$((SECONDS + 60))
    until grep -q 'step=[0-9]* \[1\] net' "$work/demo.out"; do
        kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended before kra64-host showed values"
        [ $SECONDS -lt $deadline ] || fail "kra64-host showed no values"
        sleep 0.1
    done
    kill -INT -- "-$demo_pid"
    status=0
    wait "$demo_pid" || status=$?
    demo_pid=""
    [ $status -eq 130 ] || fail "the demo ended with status $status, not 130"
    grep -q "== demo: interrupted" "$work/demo.out" || fail "no word of the interruption"
    ! grep -q "done, both components" "$work/demo.out" || fail "an interrupted demo says it is done"
    grep -q "stopping kra64-netsim" "$work/demo.out" || fail "kra64-netsim was not stopped"
    echo "an interrupted demo says so and exits 130"
    ;;
*)
    echo "usage: $0 paths|ctrl-c DEMO_SCRIPT BIN_DIR CALIBRATION_FILE" >&2
    exit 2
    ;;
esac
