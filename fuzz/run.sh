#!/usr/bin/env bash
# Builds the fuzz preset and runs calibration_fuzz for DURATION_SECONDS on a
# copy of the seed corpus. Fails on a crash, a sanitizer report, a timeout or
# a failed check; the input that did it is kept in <build>/fuzz-artifacts.
# KRA64_FUZZ_BUILD_DIR overrides the preset's build folder (build/fuzz);
# KRA64_FUZZ_CORPUS_OUT, if set, receives the grown corpus.
set -euo pipefail

duration="${1:?usage: fuzz/run.sh DURATION_SECONDS}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KRA64_FUZZ_BUILD_DIR:-$root/build/fuzz}"
cd "$root"

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target calibration_fuzz --parallel 4

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$root/fuzz/corpus" "$work/corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# -timeout: a slow input (a quadratic load, say) counts as a failure.
# -max_len: room for nesting and attributes beyond the parser's limits.
"$build/bin/calibration_fuzz" \
    -max_total_time="$duration" \
    -timeout=10 \
    -max_len=65536 \
    -print_final_stats=1 \
    -dict="$root/fuzz/calibration.dict" \
    -artifact_prefix="$artifacts/" \
    "$work/corpus"
if [ -n "${KRA64_FUZZ_CORPUS_OUT:-}" ]; then
    mkdir -p "$KRA64_FUZZ_CORPUS_OUT"
    cp "$work/corpus/"* "$KRA64_FUZZ_CORPUS_OUT/"
fi
echo "calibration_fuzz: no failure in ${duration} s; corpus grew to $(ls "$work/corpus" | wc -l) inputs"
