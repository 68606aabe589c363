#!/usr/bin/env bash
# scripts/test.sh stopped with Ctrl-C: it stops the workflows that run,
# prints the summary of those that ended and says which were stopped and
# which never ran, and exits 130. It runs in a copy of the checkout, with
# stand-ins for the set-up, the guest image and cmake: native passes,
# native-asan has a failed test, and the workflows after them run until
# they are stopped.
#
#   test_interrupt_test.sh SCRIPTS_DIR
set -euo pipefail

scripts="$1"
work="$(mktemp -d)"
test_pid=""
cleanup() {
    if [ -n "$test_pid" ]; then kill -KILL -- "-$test_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $1" >&2
    [ -f "$work/test.out" ] && sed 's/^/  | /' "$work/test.out" >&2
    exit 1
}

checkout="$work/checkout"
mkdir -p "$checkout/scripts/vm" "$work/stand-ins" "$work/image" "$work/running"
cp "$scripts/test.sh" "$scripts/test-results.py" "$checkout/scripts/"
touch "$work/image/ready"
printf '#!/bin/sh\nexit 0\n' >"$checkout/scripts/setup.sh"
printf '#!/bin/sh\necho "%s"\n' "$work/image" >"$checkout/scripts/vm/build-image.sh"

# cmake --workflow --preset PRESET, in the checkout.
cat >"$work/stand-ins/cmake" <<STUB
#!/bin/bash
preset="\${*: -1}"
mkdir -p "build/\$preset"
junit() {  # junit PASSED FAILED
    {
        echo '<testsuite>'
        for ((i = 0; i < \$1; i++)); do echo "<testcase name=\"passes\$i\" status=\"run\"/>"; done
        for ((i = 0; i < \$2; i++)); do echo "<testcase name=\"fails\$i\" status=\"fail\"><failure message=\"x\"/></testcase>"; done
        echo '</testsuite>'
    } >"build/\$preset/junit.xml"
}
case "\$preset" in
native) junit 2 0 ;;
native-asan) junit 3 1; echo "[  FAILED  ] fails0"; exit 8 ;;
*)
    echo \$\$ >"$work/running/\$preset"
    while :; do sleep 0.1; done
    ;;
esac
STUB
chmod 755 "$work/stand-ins/cmake"

# In a process group of its own, as on a terminal; Ctrl-C there sends
# SIGINT to that group.
set -m
PATH="$work/stand-ins:$PATH" KRA64_FUZZ_SECONDS=60 bash "$checkout/scripts/test.sh" >"$work/test.out" 2>&1 </dev/null &
test_pid=$!
set +m
deadline=$((SECONDS + 60))
until [ -f "$work/running/native-tsan" ] && [ -f "$work/running/win32" ] && [ -f "$work/running/win64" ]; do
    kill -0 "$test_pid" 2>/dev/null || fail "test.sh ended before its workflows ran"
    [ $SECONDS -lt $deadline ] || fail "the workflows after native and native-asan did not start"
    sleep 0.1
done
kill -INT -- "-$test_pid"
status=0
wait "$test_pid" || status=$?
test_pid=""

[ $status -eq 130 ] || fail "test.sh ended with status $status, not 130"
for preset in native-tsan win32 win64; do
    ! kill -0 "$(cat "$work/running/$preset")" 2>/dev/null || fail "the $preset workflow still runs"
done
grep -q "test: interrupted" "$work/test.out" || fail "no word of the interruption"
grep -qx "stopped: native-tsan win32 win64" "$work/test.out" || fail "the stopped workflows are not named"
grep -qx "not run: fuzz" "$work/test.out" || fail "the workflows that never ran are not named"
grep -qx "failed workflows: native-asan (logs in build/logs/)" "$work/test.out" || fail "no failed workflow named"
grep -qx "tests: 5 passed, 1 failed, 0 skipped" "$work/test.out" || fail "no summary of what ran"
echo "an interrupted test.sh stops its workflows and sums up those that ended"
