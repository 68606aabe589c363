#!/usr/bin/env bash
# scripts/setup.sh started on a terminal gives apt no terminal: on one, apt
# runs dpkg on a pseudo-terminal and puts the caller's terminal in raw mode
# meanwhile, and the progress lines that setup.sh prints then staircase
# across the screen. A stand-in apt-get notes what its standard input is;
# the set-up runs in a copy of the checkout whose sources are present.
#
#   setup_apt_terminal_test.sh SETUP_SCRIPT
set -euo pipefail

setup="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAILED: $1" >&2
    for file in "$work/setup.out" "$work/apt-calls"; do
        [ -f "$file" ] && sed "s/^/  $(basename "$file"): /" "$file" >&2
    done
    exit 1
}

mkdir -p "$work/checkout/scripts" "$work/checkout/.deps/tinyxml" "$work/stand-ins"
cp "$setup" "$work/checkout/scripts/setup.sh"
touch "$work/checkout/.deps/tinyxml/tinyxml.h"

# Nothing installed, so the set-up installs every package it names.
cat >"$work/stand-ins/dpkg-query" <<'STUB'
#!/bin/sh
echo "unknown ok not-installed"
STUB
cat >"$work/stand-ins/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
cat >"$work/stand-ins/apt-get" <<STUB
#!/bin/bash
if [ -t 0 ]; then input=terminal; else input=no-terminal; fi
echo "\$input \$*" >>"$work/apt-calls"
case " \$* " in
*" update "*) echo "Hit:1 http://mirror bookworm InRelease" ;;
*" --simulate "*) echo "Inst cmake (3.25.1-1 Debian:12)"; echo "Inst ninja-build (1.11.1-1 Debian:12)" ;;
*" install "*)
    echo "Get:1 http://mirror bookworm/main amd64 cmake amd64 3.25.1-1 [8,692 kB]"
    echo "Unpacking cmake (3.25.1-1) ..."
    echo "Setting up cmake (3.25.1-1) ..."
    ;;
esac
STUB
chmod 755 "$work/stand-ins"/*

# On a terminal, as a newcomer starts it.
status=0
PATH="$work/stand-ins:$PATH" script -qec "bash $work/checkout/scripts/setup.sh --demo" /dev/null \
    >"$work/setup.out" 2>&1 </dev/null || status=$?
[ $status -eq 0 ] || fail "the set-up ended with status $status"
grep -q " install .* --simulate" "$work/apt-calls" || fail "apt-get was not asked what it would install"
grep -q "^[a-z-]* update" "$work/apt-calls" || fail "apt-get update did not run"
grep -q "set up   1/2 cmake" "$work/setup.out" || fail "no progress line for the installed package"
if grep -q "^terminal " "$work/apt-calls"; then fail "apt-get got the terminal"; fi
grep -q -- "-o Dpkg::Use-Pty=0" "$work/apt-calls" || fail "apt-get may still give dpkg a pseudo-terminal"
echo "apt-get ran $(wc -l <"$work/apt-calls") times, never on the terminal"
