#!/bin/bash
# The job of scripts/win32-vm-tests.sh, run in the guest machine (as
# run.sh of the job folder, which holds bin/, examples/, kra64-netsim and
# settings). Each part writes out/<part>.log (its output), out/<part>.err
# (its standard error) and out/<part>.status; out/times has their times.
set -u
cd /job
# shellcheck source=/dev/null
. ./settings
# part NAME LIMIT FOLDER COMMAND...: one part, run in FOLDER and timed.
part() {
    local name="$1" limit="$2" folder="$3"
    shift 3
    local start status
    start="$(date +%s%N)"
    (cd "$folder" && timeout --kill-after=10 "$limit" "$@" >"/job/out/$name.log" 2>"/job/out/$name.err")
    status=$?
    echo "$status" >"out/$name.status"
    echo "$name $(( ($(date +%s%N) - start) / 1000000 )) ms (status $status)" >>out/times
}
listening() { timeout 2 bash -c "exec 3<>/dev/tcp/$1/10001" 2>/dev/null; }

# Programs run from the guest's own memory: pages of files mapped from the
# 9p share read as zeros.
mkdir -p /tmp/run
cp -r bin examples kra64-netsim /tmp/run/
/tmp/run/kra64-netsim --listen 127.0.0.2:10001 --listen 127.0.0.4:10001 >out/netsim.log 2>&1 &
netsim=$!
for _ in $(seq 1 100); do listening 127.0.0.2 && listening 127.0.0.4 && break; sleep 0.1; done
listening 127.0.0.2 && listening 127.0.0.4 || echo "kra64-netsim does not listen" >>out/netsim.log

# One Wine server for all programs: starting it for each costs seconds.
wineserver -p
mkdir -p out/program
export KRA64_NETSIM_ADDRESS=127.0.0.2 KRA64_NETSIM_SECOND_ADDRESS=127.0.0.4 KRA64_NETSIM_ABSENT_ADDRESS=127.0.0.3
part stack "$PROGRAM_LIMIT" /tmp/run/bin wine kra64_wine_test.exe stack
# debugstr shows OutputDebugStringA, which carries the module's log lines;
# the screenshots land in the folder the program runs in.
WINEDEBUG=-all,+debugstr part program "$PROGRAM_LIMIT" /job/out/program \
    wine /tmp/run/bin/kra64_wine_test.exe dialog lifecycle unload
for program in $UNIT_PROGRAMS; do
    part "unit-$program" "$UNIT_LIMIT" /tmp/run/bin wine "$program.exe" --gtest_brief=1
done
part calibration-table 300 /tmp/run/bin wine calibration_table.exe ../examples awkward.kracal3

wineserver -k
kill "$netsim" 2>/dev/null
wait "$netsim" 2>/dev/null
exit 0
