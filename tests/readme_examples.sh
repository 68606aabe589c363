#!/usr/bin/env bash
# Runs the examples of one page of the documentation (README.md, a page in
# docs/) from the page's own text, as a reader who has run the quick start
# types them: every fenced block that follows a line
# "<!-- examples: run by tests/readme_examples.sh -->", in order, in one
# shell. In a "console" block each "$ " line is a command and the lines up to
# the next one are its output, compared exactly (standard output and error
# together); in an "sh" block every line is a command. A command must exit 0,
# unless the next one is "echo $?", which shows its status.
#
# Each page runs in a shell of its own, so a page holds every line its
# examples need. The shell starts in a copy of the checkout whose build/demo
# is the build under test (links to the source tree and to BUILD-DIR), with
# HOME in a scratch folder: the examples use the paths that exist after the
# quick start, and an install goes to the scratch folder. Afterwards nothing
# in the source tree may be newer than the run (the examples write into a
# scratch folder). Where it can, the test runs in a network namespace of its
# own, so that the examples' fixed addresses cannot meet another program's.
#
# Usage: readme_examples.sh SOURCE-DIR PAGE BUILD-DIR
#   PAGE is the page's path in SOURCE-DIR, e.g. README.md or docs/tools.md.
set -uo pipefail

if [ $# -ne 3 ]; then
    echo "usage: readme_examples.sh SOURCE-DIR PAGE BUILD-DIR" >&2
    exit 2
fi
source_dir="$(cd "$1" && pwd)"
page_name="$2"
readme="$source_dir/$page_name"
build="$(cd "$3" && pwd)"
if [ ! -f "$readme" ]; then
    echo "readme_examples: no page $readme" >&2
    exit 2
fi

if [ -z "${KRA64_README_NETNS:-}" ] && unshare --net --map-root-user true 2>/dev/null && command -v ip >/dev/null; then
    KRA64_README_NETNS=1 exec unshare --net --map-root-user \
        sh -c 'ip link set lo up && exec bash "$0" "$@"' "${BASH_SOURCE[0]}" "$@"
fi

_rx_scratch="$(mktemp -d)"
_rx_cleanup() {
    local pid
    for pid in $(jobs -p); do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$_rx_scratch"
}
trap _rx_cleanup EXIT
export TMPDIR="$_rx_scratch/tmp" HOME="$_rx_scratch/home"
mkdir -p "$TMPDIR" "$HOME"

# The checkout as the reader has it after the quick start.
checkout="$_rx_scratch/kra64"
mkdir -p "$checkout/build"
for entry in "$source_dir"/* "$source_dir"/.[!.]*; do
    [ -e "$entry" ] || continue
    case "$(basename "$entry")" in build | .git) continue ;; esac
    ln -s "$entry" "$checkout/$(basename "$entry")"
done
ln -s "$build" "$checkout/build/demo"
_rx_stamp="$_rx_scratch/started"
touch "$_rx_stamp"

# The commands and their outputs: one file per command in $_rx_scratch/cmd.
_rx_cmds="$_rx_scratch/cmd"
mkdir -p "$_rx_cmds"
# A marker must be followed (after blank lines) by a fenced sh or console
# block that ends: anything else is a mistake in the page.
if ! awk -v dir="$_rx_cmds" '
    function start(kind) { n++; cmd = dir "/" sprintf("%03d", n); printf "%s\n", kind > (cmd ".kind"); close(cmd ".kind") }
    /^<!-- examples: run by tests\/readme_examples.sh -->$/ { marked = 1; next }
    marked && /^```(sh|console)$/ { inside = substr($0, 4); marked = 0; next }
    marked && !/^[[:space:]]*$/ { bad = 1; marked = 0 }
    inside && /^```$/ { inside = ""; next }
    inside == "sh" && /[^[:space:]]/ && !/^[[:space:]]*#/ {
        start("sh"); printf "%s\n", $0 > (cmd ".command"); close(cmd ".command"); next
    }
    inside == "console" && /^\$ / {
        start("console"); printf "%s\n", substr($0, 3) > (cmd ".command"); close(cmd ".command")
        printf "" > (cmd ".expected"); close(cmd ".expected"); next
    }
    inside == "console" && n { printf "%s\n", $0 >> (cmd ".expected"); close(cmd ".expected") }
    END { exit bad || marked || inside != "" }
' "$readme"; then
    echo "readme_examples: $page_name: a marker line without a fenced sh or console block after it, or a block without its end" >&2
    exit 1
fi

_rx_total="$(find "$_rx_cmds" -name '*.command' | wc -l)"
if [ "$_rx_total" -eq 0 ]; then
    echo "readme_examples: no example commands found in $page_name" >&2
    exit 1
fi

# wait_listening ADDRESS...: until each address accepts a connection on the
# simulator's port (a kra64-netsim started in the background is not serving
# yet).
_rx_wait_listening() {
    local address deadline=$((SECONDS + 30))
    for address in "$@"; do
        until (exec 3<>"/dev/tcp/$address/10001") 2>/dev/null; do
            if [ $SECONDS -ge $deadline ]; then
                echo "readme_examples: nothing listens on $address:10001 after 30 s" >&2
                return 1
            fi
            sleep 0.05
        done
    done
}
# netsim_addresses COMMAND: the addresses a kra64-netsim command line serves.
_rx_netsim_addresses() {
    local listen devices i
    listen="$(grep -o -- '--listen [0-9.]*' <<<"$1" | cut -d' ' -f2)"
    devices="$(grep -o -- '--devices [0-9]*' <<<"$1" | cut -d' ' -f2)"
    if [ -n "$listen" ]; then
        echo "$listen"
    elif [ -n "$devices" ]; then
        for ((i = 1; i <= devices; i++)); do echo "127.0.0.$i"; done
    else
        echo 127.0.0.1
    fi
}

# Output is shown for the commands that fail only.
_rx_show() { sed 's/^/  | /' "$_rx_base.out"; }

_rx_failed=0
_rx_status=0
_rx_ran=0
cd "$checkout" || exit 1
for _rx_file in "$_rx_cmds"/*.command; do
    _rx_base="${_rx_file%.command}"
    _rx_command="$(cat "$_rx_file")"
    _rx_next="$(cat "$(printf '%s/%03d.command' "$_rx_cmds" $((10#$(basename "$_rx_base") + 1)))" 2>/dev/null)"
    _rx_ran=$((_rx_ran + 1))
    echo "\$ $_rx_command"
    # The previous status stays in $? for "echo $?".
    (exit "$_rx_status")
    eval "$_rx_command" >"$_rx_base.out" 2>&1
    _rx_status=$?
    if [[ "$_rx_command" =~ ^kra64-netsim.*\&[[:space:]]*(#.*)?$ ]]; then
        _rx_wait_listening $(_rx_netsim_addresses "$_rx_command") || _rx_failed=1
    fi
    if [ "$_rx_status" -ne 0 ] && [ "$_rx_next" != 'echo $?' ]; then
        _rx_show
        echo "readme_examples: FAILED with exit status $_rx_status: $_rx_command"
        _rx_failed=1
    fi
    # The examples run without a component error.
    if [ "$(cat "$_rx_base.kind")" = sh ] && grep -q 'HasError 5\.0' "$_rx_base.out"; then
        _rx_show
        echo "readme_examples: FAILED, a component reported an error: $_rx_command"
        _rx_failed=1
    fi
    if [ -f "$_rx_base.expected" ] && [ -s "$_rx_base.expected" ] &&
        ! diff -u "$_rx_base.expected" "$_rx_base.out" >"$_rx_base.diff"; then
        echo "readme_examples: FAILED, the output differs from $page_name's (- the page, + now):"
        tail -n +3 "$_rx_base.diff"
        _rx_failed=1
    fi
done
cd / || exit 1

_rx_written="$(find "$source_dir" \( -path "$source_dir/build" -o -path "$source_dir/.git" -o -path "$source_dir/.deps" \) -prune \
    -o -newer "$_rx_stamp" -print)"
if [ -n "$_rx_written" ]; then
    echo "readme_examples: FAILED, the examples wrote into the source tree:"
    echo "$_rx_written"
    _rx_failed=1
fi
if [ "$_rx_failed" -ne 0 ]; then
    echo "readme_examples: $page_name: some of the $_rx_ran commands failed"
    exit 1
fi
echo "readme_examples: $page_name: all $_rx_ran commands ran as the page shows"
