#!/usr/bin/env bash
# A private Wine64 environment for running the win64 build: a prefix inside
# the build folder (made once, then reused), an X display (Xvfb on a free
# display when none is reachable), and clean-up of both.
#
# Sourced:  . scripts/wine-env.sh
#           wine_env_start <build-dir>   # exports WINEPREFIX, DISPLAY, ...
#           wine_run <timeout-seconds> <program.exe> [args...]
#           wine_env_stop                # wineserver -k, ends our Xvfb
# Run:      scripts/wine-env.sh <build-dir> [command ...]
#           runs the command inside the environment (by default shows it)
#           and cleans up afterwards.
#
# Environment: KRA64_WINE_PRIVATE_DISPLAY=1 starts Xvfb even when DISPLAY
# is usable; KRA64_WINE_SCREEN sets Xvfb's screen (default 1024x768x24).

wine_env_log() { echo "wine-env: $*" >&2; }

wine_env_find_tools() {
    WINE64_BIN="$(command -v wine64 || command -v wine || true)"
    [ -n "$WINE64_BIN" ] || { [ -x /usr/lib/wine/wine64 ] && WINE64_BIN=/usr/lib/wine/wine64; }
    WINESERVER_BIN="$(command -v wineserver || true)"
    [ -n "$WINESERVER_BIN" ] || { [ -x /usr/lib/wine/wineserver ] && WINESERVER_BIN=/usr/lib/wine/wineserver; }
    if [ -z "${WINE64_BIN:-}" ] || [ -z "${WINESERVER_BIN:-}" ]; then
        wine_env_log "wine64 not found (Debian package wine64; scripts/setup.sh installs it)"
        return 1
    fi
    export WINE64_BIN WINESERVER_BIN
}

wine_env_display_usable() {
    [ -n "${DISPLAY:-}" ] || return 1
    command -v xwd >/dev/null 2>&1 || return 1
    timeout 5 xwd -root -silent -display "$DISPLAY" >/dev/null 2>&1
}

wine_env_start_xvfb() {
    if ! command -v Xvfb >/dev/null 2>&1; then
        wine_env_log "Xvfb not found (Debian package xvfb)"
        return 1
    fi
    local number_file="$1/xvfb-display"
    rm -f "$number_file"
    # Xvfb picks a free display itself and writes its number when ready.
    Xvfb -displayfd 3 -screen 0 "${KRA64_WINE_SCREEN:-1024x768x24}" -nolisten tcp -noreset \
        3>"$number_file" >"$1/xvfb.log" 2>&1 &
    WINE_ENV_XVFB_PID=$!
    local waited=0
    while [ ! -s "$number_file" ]; do
        if ! kill -0 "$WINE_ENV_XVFB_PID" 2>/dev/null || [ $waited -ge 100 ]; then
            wine_env_log "Xvfb did not start (see $1/xvfb.log)"
            kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
            WINE_ENV_XVFB_PID=""
            return 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
    export DISPLAY WINE_ENV_XVFB_PID
    wine_env_log "Xvfb on $DISPLAY (pid $WINE_ENV_XVFB_PID)"
}

# Settings that make unattended runs work: Wine draws the window frames
# itself and places windows where they ask to be (there is no window
# manager), and a crash ends the program instead of opening a dialog.
wine_env_configure_prefix() {
    local key
    for key in Decorated Managed; do
        timeout 60 "$WINE64_BIN" reg add 'HKCU\Software\Wine\X11 Driver' /v "$key" /d N /f >/dev/null 2>&1 || return 1
    done
    timeout 60 "$WINE64_BIN" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1 || return 1
}

wine_env_start() {
    local build="${1:?wine_env_start needs the build folder}"
    build="$(cd "$build" && pwd)" || return 1
    wine_env_find_tools || return 1

    WINE_ENV_STATE="$build/wine-env"
    mkdir -p "$WINE_ENV_STATE"
    export WINEPREFIX="$build/wine-prefix"
    export WINEARCH=win64
    # No Mono or Gecko installer prompts.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEDEBUG="${WINEDEBUG:--all}"

    WINE_ENV_XVFB_PID=""
    if [ "${KRA64_WINE_PRIVATE_DISPLAY:-0}" != 1 ] && wine_env_display_usable; then
        wine_env_log "using the display $DISPLAY"
    else
        wine_env_start_xvfb "$WINE_ENV_STATE" || return 1
    fi

    local ready="$WINEPREFIX/.kra64-prefix-ready"
    if [ ! -f "$ready" ]; then
        wine_env_log "creating the Wine prefix $WINEPREFIX (once; takes up to a minute)"
        local started=$SECONDS
        if ! timeout 300 "$WINE64_BIN" wineboot -i >"$WINE_ENV_STATE/wineboot.log" 2>&1; then
            wine_env_log "wineboot failed (see $WINE_ENV_STATE/wineboot.log)"
            return 1
        fi
        if ! wine_env_configure_prefix; then
            wine_env_log "could not write the prefix's settings"
            return 1
        fi
        # The registry reaches the prefix's files when the server ends.
        timeout 60 "$WINESERVER_BIN" -w || true
        touch "$ready"
        wine_env_log "prefix ready after $((SECONDS - started)) s"
    fi
    wine_env_install_fonts
}

# Wine's own fonts (Debian package fonts-wine: Tahoma for "MS Shell Dlg",
# Marlett for the caption buttons) are not found where the package puts
# them; the prefix's Fonts folder is always searched.
wine_env_install_fonts() {
    local fonts=/usr/share/wine/fonts
    local target="$WINEPREFIX/drive_c/windows/Fonts"
    [ -d "$fonts" ] && [ -d "$target" ] || return 0
    cp -n "$fonts"/*.ttf "$target"/ 2>/dev/null || true
}

# wine_run <timeout-seconds> <program> [args...]: the program under Wine,
# ended (with status 124) when it takes longer.
wine_run() {
    local limit="$1"
    shift
    timeout --kill-after=10 "$limit" "$WINE64_BIN" "$@"
}

wine_env_stop() {
    if [ -n "${WINEPREFIX:-}" ] && [ -n "${WINESERVER_BIN:-}" ]; then
        timeout 30 "$WINESERVER_BIN" -k >/dev/null 2>&1 || true
    fi
    if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
        kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
        wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
        WINE_ENV_XVFB_PID=""
    fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    if [ $# -lt 1 ]; then
        echo "usage: $0 <build-dir> [command ...]" >&2
        exit 2
    fi
    build_dir="$1"
    shift
    trap wine_env_stop EXIT
    wine_env_start "$build_dir"
    if [ $# -eq 0 ]; then
        echo "WINEPREFIX=$WINEPREFIX"
        echo "DISPLAY=$DISPLAY"
        echo "WINE64_BIN=$WINE64_BIN"
    else
        "$@"
    fi
fi
