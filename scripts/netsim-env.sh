#!/usr/bin/env bash
# kra64-netsim for the shell checks: loopback addresses that nobody serves
# (the module always dials port 10001, so each device needs an address of
# its own), a simulator started on one of them, and its end.
#
# Sourced:  . scripts/netsim-env.sh
#           netsim_listening ADDRESS         something accepts on ADDRESS:10001
#           netsim_free_addresses N          prints N free loopback addresses
#           netsim_start NETSIM ADDRESS LOG [ARGS...]
#                                            starts it, waits until it listens;
#                                            sets netsim_pid; fails if it ends
#                                            or never listens (see LOG)
#           netsim_stop                      ends it (safe to call twice)

netsim_pid=""

netsim_listening() { timeout 2 bash -c "exec 3<>/dev/tcp/$1/10001" 2>/dev/null; }

netsim_free_addresses() {
    local wanted="$1" found=0 first=$((100 + RANDOM % 100)) offset candidate
    for offset in $(seq 0 50); do
        candidate="127.0.$((first + offset)).$((1 + RANDOM % 200))"
        netsim_listening "$candidate" && continue
        echo "$candidate"
        found=$((found + 1))
        [ "$found" -lt "$wanted" ] || return 0
    done
    return 1
}

netsim_start() {
    local netsim="$1" address="$2" log="$3"
    shift 3
    "$netsim" --listen "$address:10001" "$@" >"$log" 2>&1 &
    netsim_pid=$!
    local _
    for _ in $(seq 1 100); do
        netsim_listening "$address" && return 0
        kill -0 "$netsim_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    netsim_listening "$address"
}

netsim_stop() {
    if [ -n "$netsim_pid" ]; then
        kill "$netsim_pid" 2>/dev/null || true
        wait "$netsim_pid" 2>/dev/null || true
        netsim_pid=""
    fi
}
