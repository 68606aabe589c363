#!/usr/bin/env bash
# Checks the package users get, as they unpack it: CPack makes it in a
# folder of its own; it must hold INSTALL.txt (Windows line ends, the text
# of packaging/INSTALL.txt) and kra64.dll with the export table of the built
# module, every program a 32-bit Windows file without its symbol table, all
# in one flat folder, and never the device library (users get the vendor's).
#
# Usage: scripts/check-windows-package.sh CPACK CPACK-CONFIG WORK-DIR PACKAGE-NAME
#                                         INSTALL-TXT BUILT-KRA64-DLL OBJDUMP
# (the win32 preset's CTest test windows_package runs it).
set -uo pipefail

if [ $# -ne 7 ]; then
    sed -n '2,11p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit 2
fi
cpack="$1" config="$2" work="$3" name="$4" install_txt="$5" built_dll="$6" objdump="$7"

# shellcheck source=scripts/check-results.sh
. "$(dirname "${BASH_SOURCE[0]}")/check-results.sh"
finish() {
    results check-windows-package
    exit
}

rm -rf "$work"
mkdir -p "$work/unpacked"
package="$work/$name"
echo "making the package:"
if "$cpack" -G ZIP --config "$config" -B "$work" >"$work/cpack.log" 2>&1 && [ -f "$package" ]; then
    ok "$name"
else
    sed 's/^/  | /' "$work/cpack.log"
    bad "cpack made no $name"
    finish
fi

echo "contents:"
entries="$(unzip -Z1 "$package" | LC_ALL=C sort)"
echo "$entries" | sed 's/^/    /'
for wanted in INSTALL.txt kra64.dll kra64-scope.exe; do
    if grep -qx "$wanted" <<<"$entries"; then ok "has $wanted"; else bad "lacks $wanted"; fi
done
if grep -q / <<<"$entries"; then bad "has folders; users unpack one flat folder"; else ok "one flat folder"; fi
if grep -qix 'tavokra-1.3-x86.dll' <<<"$entries"; then
    bad "ships a tavokra-1.3-x86.dll (the stand-in); users install the vendor's"
else
    ok "no device library"
fi
(cd "$work/unpacked" && unzip -q "$package") || bad "cannot unpack $name"

echo "programs:"
while read -r entry; do
    file="$work/unpacked/$entry"
    case "$entry" in *.[dD][lL][lL] | *.[eE][xX][eE]) ;; *) continue ;; esac
    kind="$(file -b "$file")"
    if [[ "$kind" == "PE32 executable"*"Intel 80386"* ]]; then ok "$entry: $kind"; else bad "$entry is not a 32-bit Windows file: $kind"; fi
    if "$objdump" -t "$file" 2>/dev/null | grep -q '^\[ *[0-9]*\]'; then
        bad "$entry keeps its symbol table"
    else
        ok "$entry without symbol table"
    fi
done <<<"$entries"

exports() { "$objdump" -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p'; }
if [ -f "$work/unpacked/kra64.dll" ]; then
    packed_exports="$(exports "$work/unpacked/kra64.dll")"
    built_exports="$(exports "$built_dll")"
    if [ -n "$packed_exports" ] && [ "$packed_exports" = "$built_exports" ]; then
        ok "kra64.dll exports what the built module exports ($(wc -l <<<"$packed_exports") names)"
    else
        bad "kra64.dll exports [$(tr '\n' ' ' <<<"$packed_exports")], the built module [$(tr '\n' ' ' <<<"$built_exports")]"
    fi
fi

echo "INSTALL.txt:"
text="$work/unpacked/INSTALL.txt"
if [ -f "$text" ]; then
    lines="$(wc -l <"$text")"
    crlf="$(grep -c $'\r$' "$text")"
    if [ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ]; then ok "Windows line ends ($lines lines)"; else bad "$crlf of $lines lines end in CR LF"; fi
    if cmp -s <(tr -d '\r' <"$text") <(tr -d '\r' <"$install_txt"); then ok "the text of packaging/INSTALL.txt"; else bad "differs from packaging/INSTALL.txt"; fi
fi
finish
