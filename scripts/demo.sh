#!/usr/bin/env bash
# The project's demo: the KRA64 module running in a simulated host, with one
# component on a simulated USB device and one on a simulated Ethernet device
# served by kra64-netsim, for about ten seconds. Installs what the demo
# needs (scripts/setup.sh --demo) and builds what it runs: the module, the
# stand-in device library, kra64-host and kra64-netsim (the other tools,
# kra64-cal and kra64-scope: cmake --build build/demo). A second run builds
# only what changed since.
#
#   scripts/demo.sh [OPTIONS]
#
# --calibration FILE  the calibration file of the Ethernet component (default
#                     calibration/examples/linear.kracal3; "none" runs it
#                     uncalibrated); also KRA64_DEMO_CALIBRATION
# --seconds N         how long the simulation runs (default 10); also
#                     KRA64_DEMO_SECONDS
# --build-dir DIR     build there (default build/demo in the checkout)
# --jobs N            build with at most N parallel jobs (default: Ninja's,
#                     the cores + 2); also KRA64_JOBS
# --bin DIR           run the programs already built in DIR: no set-up, no
#                     build
# --address A         the first loopback address kra64-netsim tries (default
#                     127.0.0.1); when A:10001 is taken it tries the next
# --plot FILE         where the picture of the run goes (default
#                     demo-run.svg in the build folder)
# --help              this text
#
# A relative FILE or DIR is taken from the folder the demo is started in.
#
# Exit status: 0 done; 1 a component reported an error; 2 bad option;
# 3 kra64-netsim found no free address; 5 a component failed to start;
# 130 stopped with Ctrl-C (143 with SIGTERM); otherwise the set-up's, the
# build's or kra64-host's own.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The caller's folder: the paths the caller gives are taken from there.
caller_dir="$PWD"
calibration="${KRA64_DEMO_CALIBRATION:-$root/calibration/examples/linear.kracal3}"
seconds="${KRA64_DEMO_SECONDS:-10}"
build_dir="$root/build/demo"
jobs="${KRA64_JOBS:-}"
bin=""
built_here=0
first_address="127.0.0.1"
plot=""
port=10001
# Addresses tried after the first before giving up.
address_tries=20

usage_error() {
    echo "demo: $1 (see --help)" >&2
    exit 2
}

# from_caller PATH: PATH, made absolute from the caller's folder.
from_caller() {
    case "$1" in /*) printf '%s' "$1" ;; *) printf '%s' "$caller_dir/$1" ;; esac
}

# value OPTION VALUE...: the option's value, or a usage error when missing.
value() {
    if [ $# -lt 2 ] || [ -z "$2" ]; then usage_error "$1 needs a value"; fi
    printf '%s' "$2"
}

while [ $# -gt 0 ]; do
    case "$1" in
        --calibration) calibration="$(value "$@")"; shift 2 ;;
        --seconds) seconds="$(value "$@")"; shift 2 ;;
        --build-dir) build_dir="$(value "$@")"; shift 2 ;;
        --jobs) jobs="$(value "$@")"; shift 2 ;;
        --bin) bin="$(value "$@")"; shift 2 ;;
        --address) first_address="$(value "$@")"; shift 2 ;;
        --plot) plot="$(value "$@")"; shift 2 ;;
        -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
        *) usage_error "unknown option $1" ;;
    esac
done
if ! [[ "$seconds" =~ ^[0-9]+([.][0-9]+)?$ ]]; then usage_error "--seconds $seconds: expected a number of seconds"; fi
if ! [[ "$first_address" =~ ^127\.0\.0\.([0-9]{1,3})$ ]] || [ "${BASH_REMATCH[1]}" -lt 1 ] ||
    [ "${BASH_REMATCH[1]}" -gt 254 ]; then
    usage_error "--address $first_address: expected a loopback address 127.0.0.1 to 127.0.0.254"
fi
first_host="${BASH_REMATCH[1]}"
build_dir="$(from_caller "$build_dir")"
if [ -n "$bin" ]; then bin="$(from_caller "$bin")"; fi
if [ -n "$plot" ]; then plot="$(from_caller "$plot")"; fi
if [ -n "$jobs" ] && ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then usage_error "--jobs $jobs: expected a number of jobs"; fi
if [ "$calibration" = "none" ]; then calibration=""; fi
if [ -n "$calibration" ]; then
    calibration="$(from_caller "$calibration")"
    if [ ! -f "$calibration" ]; then
        echo "demo: no calibration file $calibration" >&2
        exit 2
    fi
fi

cd "$root"
if [ -z "$bin" ]; then
    echo "== demo: installing what the demo needs (scripts/setup.sh --demo)"
    bash scripts/setup.sh --demo
    echo "== demo: building the module, the stand-in device library, kra64-host"
    echo "   and kra64-netsim in $build_dir"
    # Configured once; later runs only build, and the build configures again
    # by itself when a CMakeLists.txt changed. Optimised as a release, without
    # debugging information, which would add a third to the compile time.
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
            -DKRA64_TESTS=OFF -DKRA64_BENCH=OFF -DKRA64_TINYXML_SOURCE="$root/.deps/tinyxml" >/dev/null
    fi
    # Only what the demo runs: a first run on a busy machine is minutes
    # shorter without the other tools.
    cmake --build "$build_dir" ${jobs:+--parallel "$jobs"} --target kra64 tavokra-1.3-x86 kra64-host kra64-netsim
    built_here=1
    bin="$(cd "$build_dir" && pwd)/bin"
    [ -n "$plot" ] || plot="$(cd "$build_dir" && pwd)/demo-run.svg"
else
    bin="$(cd "$bin" && pwd)"
    [ -n "$plot" ] || plot="$bin/demo-run.svg"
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

# The module's port is fixed, the address is not: the first free one of
# 127.0.0.A, 127.0.0.A+1, ...
address=""
for ((host = first_host; host < first_host + address_tries && host <= 254; host++)); do
    candidate="127.0.0.$host"
    # In a session of its own: Ctrl-C on the terminal reaches kra64-host,
    # which stops the simulation, and not the device it is reading.
    : >"$work/netsim.log"
    setsid "$bin/kra64-netsim" --listen "$candidate:$port" >"$work/netsim.log" 2>&1 &
    netsim_pid=$!
    while kill -0 "$netsim_pid" 2>/dev/null && ! grep -qs listening "$work/netsim.log"; do
        sleep 0.05
    done
    if grep -qs listening "$work/netsim.log"; then
        address="$candidate"
        break
    fi
    wait "$netsim_pid" 2>/dev/null || true
    netsim_pid=""
    if ! grep -q "cannot listen" "$work/netsim.log"; then break; fi
    echo "== demo: $candidate:$port is taken, trying the next address"
done
if [ -z "$address" ]; then
    echo "demo: kra64-netsim found no free address from $first_address:$port on:" >&2
    cat "$work/netsim.log" >&2
    exit 3
fi
echo "== demo: kra64-netsim serves the simulated Ethernet device on $address:$port"

net_component="net:$address"
net_label="net $address"
net_text="reads the simulated Ethernet device that kra64-netsim serves on
      $address:$port"
if [ -n "$calibration" ]; then
    net_component="net:$address,cal=$calibration"
    net_label="$net_label cal=$(basename "$calibration")"
    net_text="$net_text, through the calibration file: its curves turn the
      readings into calibrated values, and its column sensitivities replace
      the \"Sens\" inputs (a calibrated component has the \"Average\" input
      only)"
fi

cat <<TEXT

What you see: kra64-host plays the simulation host, the application that
loads modules like this one as components, wires their pins and steps the
simulation. Each component has input pins, output pins and a user-data block
that the host keeps for it (in its project) and in which the module keeps
the component's configuration. kra64-host loads the KRA64 module
(libkra64.so), places two components, starts the simulation and steps it 20
times a second for $seconds seconds. Each component's capture thread reads its
simulated sensor array at 50 frames a second; every step shows the average of
the newest 8 frames on the component's output pins:
  [0] usb: reads the simulated USB device of the stand-in device library
  [1] $net_label:
      $net_text
"Sensor 0".."Sensor 7" are the eight sensors on the matrix diagonal (a pressure
spot wanders over the 8 x 8 matrix, so the values rise and fall), "HasError"
is 5.0 and "\$Error" holds the text when a component fails, else 0.0 and "".
The first steps show zeros until the first frames have arrived. Lines that
start with "PL:" are the module's debug log (on Windows it goes to the
debugger's output). Ctrl-C stops early.

TEXT

status=0
# kra64-host handles Ctrl-C itself (stops every component, exits 0); the
# script notes it, carries on to show what the simulator logged, and then
# ends as a stopped run, not as a finished one.
interrupted=0
trap 'interrupted=1' INT
"$bin/kra64-host" --component usb --component "$net_component" --duration "$seconds" --fail-on-error \
    --plot "$plot" || status=$?
trap 'exit 130' INT

echo
echo "== demo: stopping kra64-netsim; what it logged:"
kill "$netsim_pid" 2>/dev/null || true
wait "$netsim_pid" 2>/dev/null || true
netsim_pid=""
cat "$work/netsim.log"
if [ -f "$plot" ]; then
    echo "== demo: a picture of the run (SVG; a web browser shows it):"
    echo "   $plot"
    echo "   as a PNG: rsvg-convert -o demo-run.png $plot"
    if ! command -v rsvg-convert >/dev/null; then
        echo "   (rsvg-convert: Debian's librsvg2-bin, which scripts/setup.sh installs)"
    fi
fi
if [ $built_here -eq 1 ] && { [ ! -x "$bin/kra64-cal" ] || [ ! -x "$bin/kra64-scope" ]; }; then
    echo "== demo: the other tools, kra64-cal and kra64-scope, are built by:"
    echo "   cmake --build $build_dir"
fi
if [ $interrupted -eq 1 ] && [ $status -eq 0 ]; then
    echo "== demo: interrupted (Ctrl-C); kra64-host stopped the components" >&2
    exit 130
fi
case $status in
    0) echo "== demo: done, both components read live values without error" ;;
    1) echo "== demo: a component reported an error (see \"\$Error\" above)" >&2 ;;
    5) echo "== demo: a component failed to start (see above)" >&2 ;;
    *) echo "== demo: kra64-host ended with status $status" >&2 ;;
esac
exit $status
