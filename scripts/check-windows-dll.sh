#!/usr/bin/env bash
# Checks the 32-bit kra64.dll that users install, from the built file alone:
# a PE32 DLL for i386; exactly the 16 export names, each pair leading to one
# stdcall function of the right argument size; imports of Windows system
# DLLs and the device library only; dialog resource 103 as designed.
#
# Usage: scripts/check-windows-dll.sh [win32-build-dir]   (default build/win32)
# OBJDUMP overrides the objdump used (default i686-w64-mingw32-objdump).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build/win32}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
dll="$build/bin/kra64.dll"
objdump="${OBJDUMP:-i686-w64-mingw32-objdump}"

# shellcheck source=scripts/check-results.sh
. "$root/scripts/check-results.sh"

# The 16 names the host looks the entry points up by, written out here
# rather than read from host/entry_points.h, so that a wrong name there
# fails this check.
host_export_names="
CCalculateEx _CCalculateEx@16
CConfigure _CConfigure@4
CNumInputsEx _NumInputsEx@4
CNumOutputsEx _NumOutputsEx@4
CSimStart _CSimStart@12
CSimStop _CSimStop@12
GetInputName _GetInputName@8
GetOutputName _GetOutputName@8"

echo "check-windows-dll: $dll"
if [ ! -f "$dll" ]; then
    echo "check-windows-dll: FAILED: $dll is missing (build the win32 preset first)"
    exit 1
fi
command -v "$objdump" >/dev/null || { echo "check-windows-dll: FAILED: $objdump not found"; exit 1; }

echo "file type:"
kind="$(file -b "$dll")"
if [[ "$kind" == "PE32 executable (DLL)"*"Intel 80386"* ]]; then ok "$kind"; else bad "not a PE32 DLL for i386: $kind"; fi

private="$(mktemp)"
trap 'rm -f "$private"' EXIT
"$objdump" -p "$dll" >"$private"

echo "export names (objdump -p):"
host_sorted="$(tr ' ' '\n' <<<"$host_export_names" | sed '/^$/d' | LC_ALL=C sort)"
# The plain and decorated name of every entry point in host/entry_points.h.
expected_sorted="$(python3 "$root/scripts/win-pe-check.py" --export-names | LC_ALL=C sort)"
if [ "$expected_sorted" = "$host_sorted" ]; then
    ok "host/entry_points.h names the $(wc -l <<<"$host_sorted") exports the host looks up"
else
    lacks="$(LC_ALL=C comm -13 <(echo "$expected_sorted") <(echo "$host_sorted") | tr '\n' ' ')"
    extra="$(LC_ALL=C comm -23 <(echo "$expected_sorted") <(echo "$host_sorted") | tr '\n' ' ')"
    bad "host/entry_points.h lacks [ ${lacks}] of the host's names and has [ ${extra}] instead"
fi
expected_count="$(wc -l <<<"$expected_sorted")"
actual_sorted="$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$private" |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([^[:space:]]*\)$/\1/p' | LC_ALL=C sort)"
if [ "$actual_sorted" = "$expected_sorted" ]; then
    ok "exactly the $expected_count names: $(tr '\n' ' ' <<<"$actual_sorted")"
else
    missing="$(LC_ALL=C comm -23 <(echo "$expected_sorted") <(echo "$actual_sorted") | tr '\n' ' ')"
    unexpected="$(LC_ALL=C comm -13 <(echo "$expected_sorted") <(echo "$actual_sorted") | tr '\n' ' ')"
    bad "export names differ: missing [ ${missing}], unexpected [ ${unexpected}]"
fi

echo "imported DLLs (objdump -p):"
# Windows' own libraries; anything else would have to be shipped beside the
# module (a mingw runtime such as libstdc++-6.dll, libgcc_s_*.dll or
# libwinpthread-1.dll must be linked statically).
system_dlls=" kernel32.dll user32.dll gdi32.dll comdlg32.dll advapi32.dll msvcrt.dll ws2_32.dll shell32.dll
 ole32.dll oleaut32.dll ntdll.dll comctl32.dll shlwapi.dll version.dll winmm.dll bcrypt.dll ucrtbase.dll "
has_device_library=0
while read -r name; do
    lower="$(tr '[:upper:]' '[:lower:]' <<<"$name")"
    if [ "$lower" = "tavokra-1.3-x86.dll" ]; then
        has_device_library=1
        ok "$name (the device library)"
    elif [[ "$system_dlls" == *" $lower "* ]] || [[ "$lower" == api-ms-win-*.dll ]]; then
        ok "$name (Windows)"
    else
        bad "$name is neither a Windows system DLL nor the device library"
    fi
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' "$private")
if [ $has_device_library -eq 1 ]; then ok "imports tavokra-1.3-x86.dll"; else bad "does not import tavokra-1.3-x86.dll"; fi

echo "PE structure, stdcall entry points and dialog 103 (read from the file):"
pe_status=0
pe_output="$(python3 "$root/scripts/win-pe-check.py" "$dll" "$objdump")" || pe_status=$?
grep -v -E '^[0-9]+ passed, [0-9]+ failed$' <<<"$pe_output" || true
failed_before=$failed
if ! add_results "$pe_output"; then
    bad "win-pe-check.py ended without a result (status $pe_status)"
elif [ "$pe_status" -ne 0 ] && [ "$failed" -eq "$failed_before" ]; then
    bad "win-pe-check.py exited with $pe_status"
fi

results check-windows-dll
