#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, from Debian's
# packages, and fetches TinyXML's Debian source, which every build patches and
# compiles, and GoogleTest's, for the unit tests of the win32 build (the
# 32-bit test guest is built by scripts/vm/build-image.sh).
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
    libboost-dev libcli11-dev
    dpkg-dev patch
)

# Everything: all builds, the tests and the checks.
packages=(
    build-essential cmake ninja-build pkg-config
    libboost-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
    clang clang-format clang-tidy libclang-rt-14-dev
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
    wine64 xvfb xauth x11-apps imagemagick
    dpkg-dev patch file unzip procps python3 fonts-wine locales
    librsvg2-bin fonts-dejavu-core tmux
    qemu-system-x86 debootstrap e2fsprogs
)
if [ $demo_only -eq 1 ]; then packages=("${demo_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# TinyXML's source (with Debian's patches) is built into every configuration;
# GoogleTest's into the unit tests of the win32 build (not needed by the demo).
deps="$root/.deps"
tinyxml_src="$deps/tinyxml"
googletest_src="$deps/googletest"
need_source=0
[ -f "$tinyxml_src/tinyxml.h" ] || need_source=1
if [ $demo_only -eq 0 ]; then
    [ -f "$googletest_src/googletest/include/gtest/gtest.h" ] || need_source=1
fi

# The steps this run takes, counted for the progress lines.
steps=0
step=0
if [ ${#missing[@]} -gt 0 ] || [ $need_source -eq 1 ]; then steps=$((steps + 1)); fi
if [ ${#missing[@]} -gt 0 ]; then steps=$((steps + 1)); fi
[ -f "$tinyxml_src/tinyxml.h" ] || steps=$((steps + 1))
if [ $demo_only -eq 0 ] && [ ! -f "$googletest_src/googletest/include/gtest/gtest.h" ]; then steps=$((steps + 1)); fi
say_step() {
    step=$((step + 1))
    echo "setup: step $step of $steps: $*"
}

# install_progress TOTAL: apt's output, one line per package and phase with
# its count ("setup:   download 12/130 libfoo"); warnings, errors and
# anything else apt says pass through as they are.
install_progress() {
    awk -v total="$1" '
        function name(word) { sub(/:[a-z0-9]+$/, "", word); return word }
        /^Get:[0-9]+ / { printf "setup:   download %d/%d %s\n", ++got, total, name($5); fflush(); next }
        /^Unpacking / { printf "setup:   unpack   %d/%d %s\n", ++unpacked, total, name($2); fflush(); next }
        /^Setting up / { printf "setup:   set up   %d/%d %s\n", ++set, total, name($3); fflush(); next }
        /^(Selecting previously unselected|Preparing to unpack|\(Reading database|Processing triggers|Reading |Building |The following|  |Suggested packages|Recommended packages|Use .apt |Need to get|After this|[0-9]+ upgraded|Fetched )/ { next }
        { print; fflush() }
    '
}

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
    say_step "apt-get update (the package lists)"
    # apt gets no terminal (standard input from /dev/null): on a terminal it
    # runs dpkg on a pseudo-terminal of its own and puts the real one in raw
    # mode meanwhile, and the progress lines printed then would start where
    # the line before them ended.
    $sudo apt-get update -q </dev/null | sed 's/^/setup:   /'
    if [ ${#missing[@]} -gt 0 ]; then
        apt_install=(env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o Dpkg::Use-Pty=0)
        # The packages named and everything they need that is not there yet.
        total="$($sudo "${apt_install[@]}" --simulate "${missing[@]}" </dev/null | grep -c '^Inst ' || true)"
        say_step "installing ${#missing[@]} packages, $total with what they need"
        echo "setup:   ${missing[*]}" | fold -s -w 72 | sed '2,$s/^/setup:   /'
        $sudo "${apt_install[@]}" "${missing[@]}" </dev/null 2>&1 | install_progress "$total"
    fi
fi

# fetch_source PACKAGE TARGET FILE: the unpacked Debian source of PACKAGE in
# TARGET, unless TARGET/FILE is there already.
fetch_source() {
    local package="$1" target="$2" file="$3"
    [ -f "$target/$file" ] && return 0
    say_step "fetching $package's Debian source (apt-get source)"
    local fetch="$target-fetch"
    rm -rf "$fetch"
    mkdir -p "$fetch"
    (cd "$fetch" && apt-get source -qq "$package" </dev/null >/dev/null 2>&1)
    local src_dir
    src_dir="$(find "$fetch" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n 1)"
    if [ -z "$src_dir" ] || [ ! -f "$src_dir/$file" ]; then
        echo "setup: could not unpack $package's source" >&2
        exit 1
    fi
    rm -rf "$target"
    mv "$src_dir" "$target"
    rm -rf "$fetch"
}
fetch_source tinyxml "$tinyxml_src" tinyxml.h
if [ $demo_only -eq 0 ]; then
    fetch_source googletest "$googletest_src" googletest/include/gtest/gtest.h
fi

echo "setup: all dependencies present"
