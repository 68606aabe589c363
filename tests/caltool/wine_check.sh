#!/usr/bin/env bash
# kra64-cal.exe of a win64 build under Wine64, beside the native kra64-cal:
# check, eval and make on the example files, broken files and tables, with
# blanks and non-ASCII letters in the names (and show and plot). Each case
# must give the same exit status and the same output (the Windows text
# converted from its code page), and make and plot must write the same bytes.
#
# Usage: tests/caltool/wine_check.sh [win64-build-dir] [native-build-dir]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$root/$1" ;; esac; }
win_build="$(absolute "${1:-build/win64}")"
native_build="$(absolute "${2:-build/native}")"
windows="$win_build/bin/kra64-cal.exe"
native="$native_build/bin/kra64-cal"

say() { echo "caltool-wine: $*"; }
[ -f "$windows" ] || { say "FAILED: $windows is missing (build the win64 preset)"; exit 1; }
[ -x "$native" ] || { say "FAILED: $native is missing (build the native preset)"; exit 1; }

# shellcheck source=scripts/wine-env.sh
. "$root/scripts/wine-env.sh"
work="$(mktemp -d)"
cleanup() {
    wine_env_stop
    rm -rf "$work"
}
trap cleanup EXIT
wine_env_start "$win_build" || { say "FAILED: no Wine environment"; exit 1; }
# The Windows build sees its 8-bit texts in this code page.
code_page=CP1252

cd "$work"
cp "$root"/calibration/examples/*.kracal3 .
cp linear.kracal3 "Kräfte Prüfung.kracal3"
printf '%s\n' '<calibration unit="N" enableMode="3"><customSelected/><columns/></calibration>' >"bad mode.kracal3"
printf '%s\n' '<calibration unit="N" enableMode="0"><customSelected/><columns><column sensitivity="1">' \
    '<row><point x="1e39" y="0"/></row></column></columns></calibration>' >overflow.kracal3
printf 'row,column,x,y\n0,0,1,2\n0,9,1,2\n' >"bad table.csv"
printf '0,0,1.5,2,5\n' >comma.csv
# Random tables: negative, tiny, huge, subnormal, repeated x, no order.
awk 'BEGIN {
    srand(13); print "row,column,x,y";
    split("%.9g %.17g %g %.3e", formats, " ");
    for (i = 0; i < 400; i++) {
        for (k = 0; k < 2; k++) {
            kind = int(rand() * 6); u = rand() * 2 - 1;
            if (kind == 0) v[k] = u * 1e-41; else if (kind == 1) v[k] = u * 3.4e38;
            else if (kind == 2) v[k] = u * 1e-20; else if (kind == 3) v[k] = int(u * 4);
            else v[k] = u * 1000;
        }
        printf "%d,%d," formats[int(rand() * 4) + 1] "," formats[int(rand() * 4) + 1] "\n", \
            int(rand() * 8), int(rand() * 8), v[0], v[1];
    }
}' >random.csv
for j in 0 1 2 3 4 5 6 7; do printf '%d,%d,0,0\n%d,%d,2,%d\n' $j $j $j $j $((50 + j)); done >"Tabelle für Wägung.csv"
# Recordings under three loads for fit, in a folder with a non-ASCII name;
# the table of loads as a spreadsheet writes it (CRLF).
mkdir -p "Aufnahmen Wägung"
for load in 0 20 40; do
    awk -v load="$load" 'BEGIN {
        header = "time,counter,port1";
        for (k = 0; k < 64; k++) header = header ",r" int(k / 8) "c" k % 8;
        header = header ",analog0,analog1,analog2,analog3";
        for (c = 0; c < 8; c++) header = header ",sens" c;
        print header;
        for (f = 0; f < 40; f++) {
            row = sprintf("%.2f,%d,0", f * 0.02, f + 1);
            for (k = 0; k < 64; k++) row = row sprintf(",%.7g", load * (0.01 + 0.0001 * k) + (f % 2 ? 0.001 : -0.001));
            row = row ",0,0,0,0";
            for (c = 0; c < 8; c++) row = row "," (c == 3 ? 40 : 31);
            print row;
        }
    }' >"Aufnahmen Wägung/last $load.csv"
done
printf 'recording,load\r\nlast 0.csv,0\r\nlast 20.csv,20\r\nlast 40.csv,40\r\n' >"Aufnahmen Wägung/Lasten.csv"
printf 'recording,load\nlast 0.csv,0\nfehlt.csv,10\n' >"Aufnahmen Wägung/unvollständig.csv"

failures=0
cases=0
# same NAME [ARGS...]: both programs, standard input from $input (if set).
same() {
    local name="$1"
    shift
    cases=$((cases + 1))
    local input="${input:-/dev/null}"
    local native_status=0 windows_status=0
    "$native" "$@" <"$input" >"native.out" 2>"native.err" || native_status=$?
    wine_run 120 "$windows" "$@" <"$input" >"windows.raw" 2>"windows.rawerr" || windows_status=$?
    tr -d '\r' <windows.raw | iconv -f "$code_page" -t UTF-8 >windows.out
    tr -d '\r' <windows.rawerr | iconv -f "$code_page" -t UTF-8 >windows.err
    local problem=""
    [ "$native_status" -eq "$windows_status" ] || problem="exit status $windows_status, native $native_status"
    cmp -s native.out windows.out || problem="${problem:+$problem; }standard output differs"
    cmp -s native.err windows.err || problem="${problem:+$problem; }standard error differs"
    [ -z "${expect_status:-}" ] || [ "$native_status" -eq "$expect_status" ] ||
        problem="${problem:+$problem; }exit status $native_status where $expect_status is expected"
    if [ -n "$problem" ]; then
        failures=$((failures + 1))
        say "FAILED: $name: $problem"
        diff native.out windows.out | head -n 10 | sed 's/^/    /' || true
        diff native.err windows.err | head -n 10 | sed 's/^/    /' || true
    else
        say "ok: $name (exit $native_status)"
    fi
}
# made NAME FILE: the two programs wrote the same bytes to FILE.native and FILE.windows.
same_file() {
    cases=$((cases + 1))
    if cmp -s "$2.native" "$2.windows"; then
        say "ok: $1"
    else
        failures=$((failures + 1))
        say "FAILED: $1: $2 differs between the builds"
    fi
}

for command in check show plot eval make fit; do expect_status=0 same "$command --help" "$command" --help; done
expect_status=2 same "usage error" check --bogus linear.kracal3
expect_status=0 same "check linear" check linear.kracal3 minimal.kracal3
expect_status=3 same "check with warnings" check diagonal-2.kracal3 linear.kracal3
expect_status=1 same "check --strict" check --strict diagonal-2.kracal3
expect_status=1 same "check broken files" check "bad mode.kracal3" overflow.kracal3 "missing file.kracal3" linear.kracal3
expect_status=0 same "check a non-ASCII name" check "Kräfte Prüfung.kracal3"
expect_status=0 same "eval arguments" eval "Kräfte Prüfung.kracal3" --position 1,1 0 0.5 1 2 3 -1 0.1 1e-7 -3.4e38 nan inf
printf '0.25\r\n1.5\n\n-7\n' >values.txt
input=values.txt expect_status=0 same "eval standard input" eval linear.kracal3 -p 5,2
printf '1\n2,5\n' >bad-values.txt
input=bad-values.txt expect_status=1 same "eval a bad value" eval linear.kracal3 -p 5,2
expect_status=0 same "eval without a curve" eval diagonal-2.kracal3 -p 3,3 5
expect_status=1 same "eval a broken file" eval "bad mode.kracal3" -p 0,0 1

for build in native windows; do
    program="$native"
    [ "$build" = native ] || program="wine_run 120 $windows"
    echo old >"Wägung $build.kracal3"
    $program make "Tabelle für Wägung.csv" -o "Wägung $build.kracal3" --sensitivity 3=12 --select 4,5 >/dev/null 2>&1 ||
        say "make under $build: exit $?"
    mv "Wägung $build.kracal3" "made.kracal3.$build"
    $program make random.csv -o "random $build.kracal3" >/dev/null 2>&1 || true
    mv "random $build.kracal3" "random.kracal3.$build"
done
for build in native windows; do
    program="$native"
    [ "$build" = native ] || program="wine_run 120 $windows"
    $program fit "Aufnahmen Wägung/Lasten.csv" -o "Wägung fit.kracal3" --plot "fit $build.svg" >/dev/null 2>&1 ||
        say "fit under $build: exit $?"
    mv "Wägung fit.kracal3" "fitted.kracal3.$build"
    mv "fit $build.svg" "fit.svg.$build"
    $program plot "Kräfte Prüfung.kracal3" -o "Bild $build.svg" >/dev/null 2>&1 || say "plot under $build: exit $?"
    mv "Bild $build.svg" "plot.svg.$build"
done
same_file "plot draws the same picture" plot.svg
expect_status=0 same "show" show diagonal-2.kracal3
same_file "make replaces a file with a non-ASCII name" made.kracal3
same_file "make on a random table" random.kracal3
same_file "fit writes the same file" fitted.kracal3
same_file "fit draws the same picture" fit.svg
expect_status=0 same "fit" fit "Aufnahmen Wägung/Lasten.csv" -o "fit again.kracal3"
expect_status=1 same "fit a missing recording" fit "Aufnahmen Wägung/unvollständig.csv" -o "never.kracal3"
cp made.kracal3.windows "made by windows.kracal3"
expect_status=0 same "check what make wrote" check "made by windows.kracal3"
expect_status=0 same "make with warnings" make random.csv -o "again.kracal3"
expect_status=1 same "make a bad table" make "bad table.csv" -o "never.kracal3"
expect_status=1 same "make a decimal comma" make comma.csv -o "never.kracal3"
cases=$((cases + 1))
if [ -e never.kracal3 ] || ls ./*.new-* >/dev/null 2>&1; then
    failures=$((failures + 1))
    say "FAILED: a refused table left a file behind"
fi

# A name that the code page cannot hold: the module could not open it, so
# the Windows build refuses it instead of reporting a file that is not there.
cp linear.kracal3 "Калибровка.kracal3"
cases=$((cases + 1))
status=0
wine_run 120 "$windows" check "Калибровка.kracal3" >/dev/null 2>windows.rawerr || status=$?
# The message is wrapped at 80 columns: compared with its lines joined.
if [ "$status" -eq 2 ] && tr -d '\r' <windows.rawerr | tr -s ' \n' '  ' | grep -q "characters outside the system code page"; then
    say "ok: a name outside the code page is refused"
else
    failures=$((failures + 1))
    say "FAILED: a name outside the code page: exit $status, $(tr -d '\r' <windows.rawerr)"
fi

echo "caltool-wine: $((cases - failures)) of $cases cases agree"
[ "$failures" -eq 0 ]
