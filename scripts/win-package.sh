#!/usr/bin/env bash
# Packs the 32-bit module for users: <win32-build-dir>/kra64-<version>-win32.zip
# with kra64.dll (without symbol table), the calibration tool kra64-cal.exe and
# INSTALL.txt (Windows line ends).
#
# Usage: scripts/win-package.sh [win32-build-dir]   (default build/win32)
# The version is KRA64_VERSION if set, else the CMake project's version.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build/win32}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
dll="$build/bin/kra64.dll"

fail() {
    echo "win-package: FAILED: $*" >&2
    exit 1
}

[ -f "$dll" ] || fail "$dll is missing (build the win32 preset first)"
[[ "$(file -b "$dll")" == "PE32 executable (DLL)"*"Intel 80386"* ]] || fail "$dll is not a 32-bit Windows DLL"
command -v zip >/dev/null || fail "zip not found (Debian package zip)"

version="${KRA64_VERSION:-}"
if [ -z "$version" ] && [ -f "$build/CMakeCache.txt" ]; then
    version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
fi
if [ -z "$version" ]; then
    version="dev"
    echo "win-package: the project has no version; naming the package \"$version\"" >&2
fi

package="$build/kra64-$version-win32.zip"
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
# Users get the module without its symbol table (the build keeps it, for
# the checks of the entry points).
i686-w64-mingw32-strip --strip-unneeded -o "$staging/kra64.dll" "$dll" ||
    fail "could not strip $dll (i686-w64-mingw32-strip, Debian package binutils-mingw-w64-i686)"
tool="$build/bin/kra64-cal.exe"
[ -f "$tool" ] || fail "$tool is missing (build the win32 preset first)"
i686-w64-mingw32-strip -o "$staging/kra64-cal.exe" "$tool" || fail "could not strip $tool"
sed 's/\r$//; s/$/\r/' "$root/packaging/INSTALL.txt" >"$staging/INSTALL.txt"
rm -f "$package"
(cd "$staging" && zip -q -X "$package" kra64.dll kra64-cal.exe INSTALL.txt)
echo "win-package: $package"
unzip -l "$package" | sed 's/^/  /'
