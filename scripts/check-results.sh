# shellcheck shell=bash
# Sourced by the Windows checks: counts and prints the result of each check.
#   ok TEXT, bad TEXT       one check passed or failed
#   add_results OUTPUT      adds the "N passed, N failed" line that a checking
#                           program ended OUTPUT with; false without one
#   results NAME            prints "NAME: N passed, N failed"; false when any failed
passed=0
failed=0
ok() {
    passed=$((passed + 1))
    echo "  ok      $*"
}
bad() {
    failed=$((failed + 1))
    echo "  FAILED  $*"
}
add_results() {
    local line
    line="$(grep -E '^[0-9]+ passed, [0-9]+ failed$' <<<"$1" | tail -n 1)" || return 1
    passed=$((passed + ${line%% *}))
    line="${line#*, }"
    failed=$((failed + ${line%% *}))
}
results() {
    echo "$1: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
