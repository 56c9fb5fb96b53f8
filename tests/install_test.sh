#!/bin/sh
# A host outside the tree: the build is installed into a fresh prefix, and
# examples/host/tiny_host.cpp is compiled against it through pkg-config alone,
# then runs a script that the installed qasm assembled; the installed player
# runs the installed demo.
#   install_test.sh BUILD_DIR SOURCE_DIR CXX [EXTRA_FLAGS]
set -eu
build=$1 source=$2 cxx=$3 flags=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
export PKG_CONFIG_PATH="$(dirname "$(find "$tmp/prefix" -name qir.pc)")"
libdir=$(pkg-config --variable=libdir qir)
cp "$source/examples/host/tiny_host.cpp" "$tmp/"
cd "$tmp"
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++20 $flags tiny_host.cpp -o tiny_host $(pkg-config --cflags --libs qir) -Wl,-rpath,"$libdir"
printf 'global layer w\nsection _init\n  prop w, x = 400, y = 300, width = 800, height = 600, color = 0x3366CC\n' >game.qasm
"$tmp/prefix/bin/qasm" game.qasm -o game.qsc
shown=$(./tiny_host "$tmp/game.qsc" 3)
[ -s tiny_host.sav ] || { echo "install_test: the host's save file is missing" >&2; exit 1; }
[ "$shown" = "FF3366CC" ] || { echo "install_test: the screen shows $shown, not FF3366CC" >&2; exit 1; }
"$tmp/prefix/bin/qir-play" --version >/dev/null
# Without a script, the installed player finds the installed demo from any folder.
(cd / && "$tmp/prefix/bin/qir-play" --headless --frames 5) || { echo "install_test: the installed qir-play runs no demo" >&2; exit 1; }
echo "install_test: tiny_host built against $(pkg-config --modversion qir) in $tmp/prefix"
