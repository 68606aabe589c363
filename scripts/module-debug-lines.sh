# shellcheck shell=bash
# Sourced by the Windows test runs: the module's debug lines that a run of
# the test program must show, as Wine's debugstr channel writes them.
#   missing_debug_lines LOG   prints each line LOG lacks, one a line
#   found_debug_lines LOG     prints each line LOG has, one a line
module_debug_lines=("PL: CConfigure()" "PL: CSimStop()")
has_debug_line() { grep -qF "OutputDebugStringA \"$2\\n\"" "$1"; }
missing_debug_lines() {
    local line
    for line in "${module_debug_lines[@]}"; do has_debug_line "$1" "$line" || echo "$line"; done
}
found_debug_lines() {
    local line
    for line in "${module_debug_lines[@]}"; do has_debug_line "$1" "$line" && echo "$line"; done
    return 0
}
