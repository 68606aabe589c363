#!/usr/bin/env bash
# The project's demo: the KRA64 module running in a simulated host, with one
# component on a simulated USB device and one on a simulated Ethernet device
# served by kra64-netsim, for about ten seconds.
#
#   scripts/demo.sh [--calibration FILE] [--seconds N] [--build-dir DIR]
#
# --calibration FILE  the calibration file of the Ethernet component (default
#                     calibration/examples/linear.kracal3; "none" runs it
#                     uncalibrated); also KRA64_DEMO_CALIBRATION
# --seconds N         how long the simulation runs (default 10); also
#                     KRA64_DEMO_SECONDS
# --build-dir DIR     build there instead of the native preset's folder
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
calibration="${KRA64_DEMO_CALIBRATION:-calibration/examples/linear.kracal3}"
seconds="${KRA64_DEMO_SECONDS:-10}"
build_dir=""

while [ $# -gt 0 ]; do
    case "$1" in
        --calibration) calibration="${2:?--calibration needs a file}"; shift 2 ;;
        --seconds) seconds="${2:?--seconds needs a number}"; shift 2 ;;
        --build-dir) build_dir="${2:?--build-dir needs a folder}"; shift 2 ;;
        -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "demo: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done
if [ "$calibration" = "none" ]; then calibration=""; fi
if [ -n "$calibration" ]; then
    case "$calibration" in /*) ;; *) calibration="$root/$calibration" ;; esac
    if [ ! -f "$calibration" ]; then
        echo "demo: no calibration file $calibration" >&2
        exit 2
    fi
fi

cd "$root"
echo "== demo: installing dependencies"
bash scripts/setup.sh
echo "== demo: building the module, the stand-in device library, kra64-netsim and kra64-host"
targets=(kra64 tavokra-1.3-x86 kra64-netsim kra64-host)
if [ -z "$build_dir" ]; then
    cmake --preset native >/dev/null
    cmake --build --preset native --target "${targets[@]}"
    bin="$root/build/native/bin"
else
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKRA64_TINYXML_SOURCE="$root/.deps/tinyxml" >/dev/null
    cmake --build "$build_dir" --target "${targets[@]}"
    bin="$(cd "$build_dir" && pwd)/bin"
fi
work="$(mktemp -d)"
netsim_pid=""
# Whatever ends the script, the simulator goes with it.
cleanup() {
    if [ -n "$netsim_pid" ]; then
        kill "$netsim_pid" 2>/dev/null || true
        wait "$netsim_pid" 2>/dev/null || true
        netsim_pid=""
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== demo: starting kra64-netsim on 127.0.0.1:10001"
# In a session of its own: Ctrl-C on the terminal reaches kra64-host, which
# stops the simulation, and not the device it is reading.
setsid "$bin/kra64-netsim" --listen 127.0.0.1:10001 >"$work/netsim.log" 2>&1 &
netsim_pid=$!
for _ in $(seq 50); do
    grep -q listening "$work/netsim.log" 2>/dev/null && break
    if ! kill -0 "$netsim_pid" 2>/dev/null; then break; fi
    sleep 0.1
done
if ! grep -q listening "$work/netsim.log" 2>/dev/null; then
    echo "demo: kra64-netsim did not start (is 127.0.0.1:10001 in use?):" >&2
    cat "$work/netsim.log" >&2
    exit 1
fi

net_component="net:127.0.0.1"
net_text="reads the simulated Ethernet device that kra64-netsim serves on 127.0.0.1:10001"
if [ -n "$calibration" ]; then
    net_component="net:127.0.0.1,cal=$calibration"
    net_text="$net_text,
      through the calibration file $(basename "$calibration"): its curves turn the
      readings into calibrated values, and its column sensitivities replace the
      \"Sens\" inputs (a calibrated component has the \"Average\" input only)"
fi

cat <<TEXT

What you see: kra64-host plays the simulation host. It loads the KRA64 module
(libkra64.so), places two components, starts the simulation and steps it 20
times a second for $seconds seconds. Each component's capture thread reads its
simulated sensor array at 50 frames a second; every step shows the average of
the newest 8 frames on the component's output pins:
  [0] usb: reads the simulated USB device of the stand-in device library
  [1] $net_component: $net_text
"Sensor 0".."Sensor 7" are the eight sensors on the matrix diagonal (a pressure
spot wanders over the 8 x 8 matrix, so the values rise and fall), "HasError"
is 5.0 and "\$Error" holds the text when a component fails, else 0.0 and "".
The first step shows zeros: no frame has arrived yet. Ctrl-C stops early.

TEXT

status=0
# kra64-host handles Ctrl-C itself (stops every component, exits 0); the
# script carries on to show what the simulator logged.
trap '' INT
"$bin/kra64-host" --component usb --component "$net_component" --duration "$seconds" --fail-on-error || status=$?
trap 'exit 130' INT

echo
echo "== demo: stopping kra64-netsim; what it logged:"
kill "$netsim_pid" 2>/dev/null || true
wait "$netsim_pid" 2>/dev/null || true
netsim_pid=""
cat "$work/netsim.log"
if [ $status -eq 0 ]; then
    echo "== demo: done, both components read live values without error"
else
    echo "== demo: kra64-host ended with status $status" >&2
fi
exit $status
