#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, from Debian's
# packages, and fetches TinyXML's Debian source, which every build patches and compiles.
# Idempotent: when everything is present it only checks and returns.
#
#   scripts/setup.sh          everything (scripts/test.sh)
#   scripts/setup.sh --demo   only the native build without tests (scripts/demo.sh)
set -euo pipefail

demo_only=0
case "${1:-}" in
    "") ;;
    --demo) demo_only=1 ;;
    *) echo "setup: unknown option $1 (expected --demo or nothing)" >&2; exit 2 ;;
esac

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# The demo: the module, the stand-in device library and the tools, built
# natively without tests; dpkg-dev fetches TinyXML's source.
demo_packages=(
    build-essential cmake ninja-build
    libboost-dev
    dpkg-dev patch
)

# Everything: all builds, the tests and the checks.
packages=(
    build-essential cmake ninja-build pkg-config
    libboost-dev libgtest-dev libgmock-dev libbenchmark-dev
    clang clang-format clang-tidy libclang-rt-14-dev
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
    wine64 xvfb xauth x11-apps imagemagick
    dpkg-dev patch file unzip procps python3 fonts-wine locales
    librsvg2-bin fonts-dejavu-core tmux
)
if [ $demo_only -eq 1 ]; then packages=("${demo_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# TinyXML's source (with Debian's patches) is built into every configuration.
deps="$root/.deps"
tinyxml_src="$deps/tinyxml"
need_source=0
[ -f "$tinyxml_src/tinyxml.h" ] || need_source=1

if [ ${#missing[@]} -gt 0 ] || [ $need_source -eq 1 ]; then
    if [ $need_source -eq 1 ]; then
        # Add source entries to the machine's existing apt configuration.
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] || continue
            if grep -q '^Types: deb$' "$f"; then
                $sudo sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
            fi
        done
        if [ -f /etc/apt/sources.list ]; then
            if grep -q '^deb ' /etc/apt/sources.list && ! grep -q '^deb-src ' /etc/apt/sources.list; then
                grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee -a /etc/apt/sources.list >/dev/null
            fi
        fi
    fi
    echo "setup: apt-get update"
    $sudo apt-get update -qq
    if [ ${#missing[@]} -gt 0 ]; then
        echo "setup: installing ${missing[*]}"
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
fi

if [ $need_source -eq 1 ]; then
    echo "setup: fetching TinyXML's Debian source"
    rm -rf "$deps/tinyxml-fetch"
    mkdir -p "$deps/tinyxml-fetch"
    (cd "$deps/tinyxml-fetch" && apt-get source -qq tinyxml >/dev/null 2>&1)
    src_dir="$(find "$deps/tinyxml-fetch" -maxdepth 1 -mindepth 1 -type d -name 'tinyxml-*' | head -n 1)"
    if [ -z "$src_dir" ] || [ ! -f "$src_dir/tinyxml.h" ]; then
        echo "setup: could not unpack TinyXML's source" >&2
        exit 1
    fi
    rm -rf "$tinyxml_src"
    mv "$src_dir" "$tinyxml_src"
    rm -rf "$deps/tinyxml-fetch"
fi
echo "setup: all dependencies present"
