#!/bin/bash
# The job of scripts/win32-vm-tests.sh address-space, run in the guest
# machine (as run.sh of the job folder, which holds bin/ and settings): the
# address-space bench of the 32-bit DLL under 32-bit Wine. Writes
# out/address-space.log (its table), out/address-space.err (its progress),
# out/address-space.status, out/times and out/guest-load (the guest's load
# average before and after).
set -u
cd /job || exit 1
# shellcheck source=/dev/null
. ./settings

# Programs run from the guest's own memory: pages of files mapped from the
# 9p share read as zeros.
mkdir -p /tmp/run
cp -r bin /tmp/run/
wineserver -p
cut -d' ' -f1-3 /proc/loadavg >out/guest-load
start="$(date +%s%N)"
# shellcheck disable=SC2086  # the arguments are words of their own
(cd /tmp/run/bin && timeout --kill-after=10 "$BENCH_LIMIT" wine kra64_address_space_bench.exe $BENCH_ARGUMENTS \
    >/job/out/address-space.log 2>/job/out/address-space.err)
status=$?
echo "$status" >out/address-space.status
echo "address-space $(( ($(date +%s%N) - start) / 1000000 )) ms (status $status)" >>out/times
cut -d' ' -f1-3 /proc/loadavg >>out/guest-load
wineserver -k
exit 0
