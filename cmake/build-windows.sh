#!/usr/bin/env bash
# build-windows.sh [--update-lock] [BUILDDIR]
# Cross-builds QIR.dll for 32-bit Windows into BUILDDIR (build-windows by
# default) and checks its export table. libogg, libvorbis and libpng are built
# for Windows once, from Debian's source packages, into BUILDDIR/deps; zlib is
# Debian's libz-mingw-w64-dev. Their versions are those of
# cmake/windows-libs.lock; --update-lock first records the newest versions
# that can be had instead.
set -euo pipefail
export LC_ALL=C

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
UPDATE_LOCK=0
OUT=$ROOT/build-windows
for arg in "$@"; do
  case "$arg" in
    --update-lock) UPDATE_LOCK=1 ;;
    -*) echo "usage: build-windows.sh [--update-lock] [BUILDDIR]" >&2; exit 2 ;;
    *) OUT=$arg ;;
  esac
done
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
DEPS=$OUT/deps
PREFIX=$DEPS/prefix
TOOLCHAIN=$ROOT/cmake/toolchain-i686-w64-mingw32.cmake
JOBS=${QIR_JOBS:-$(nproc)}

# In build order: libvorbis needs libogg.
SOURCE_PACKAGES=(libogg libvorbis libpng1.6)
declare -A CMAKE_OPTIONS=(
  [libogg]="-DINSTALL_DOCS=OFF"
  [libvorbis]=""
  [libpng1.6]="-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF"
)

# Zlib comes built, as Debian's binary package.
BINARY_PACKAGES=(libz-mingw-w64-dev)

LOCK=$ROOT/cmake/windows-libs.lock
declare -A LOCKED=()
read_lock() {
  LOCKED=()
  local kind pkg version
  while read -r kind pkg version; do
    case "$kind" in '' | '#'*) continue ;; esac
    LOCKED[$pkg]=$version
  done <"$LOCK"
  for pkg in "${SOURCE_PACKAGES[@]}" "${BINARY_PACKAGES[@]}"; do
    if [ -z "${LOCKED[$pkg]:-}" ]; then
      echo "build-windows: $LOCK records no version of $pkg" >&2
      exit 1
    fi
  done
}
LOCK_HINT="./run windows --update-lock records the versions Debian serves now (then commit $(basename "$LOCK"))"

# ---- Debian's source packages through an apt configuration of our own --------
# The deb-src entries mirror the system's Debian entries (those verified with
# Debian's archive keyring); the system's apt configuration stays untouched.
APT=$DEPS/apt
APT_OPTS=(
  -o Dir::Etc::SourceList=/dev/null
  -o Dir::Etc::SourceParts="$APT/sources.list.d"
  -o Dir::State::Lists="$APT/lists"
  -o Dir::Cache="$APT/cache"
)
[ "$(id -u)" -eq 0 ] && APT_OPTS+=(-o APT::Sandbox::User=root)
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

write_deb_src_entries() {
  local list=$APT/sources.list.d/debian-src.sources
  mkdir -p "$APT/sources.list.d" "$APT/lists/partial" "$APT/cache/archives/partial"
  : >"$list"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Stanzas of binary entries signed by Debian's keyring, or by the default
    # keys when they name none, become source entries signed by the keyring.
    awk -v keyring="$KEYRING" 'BEGIN {RS = ""; ORS = "\n\n"}
      {
        if ($0 !~ /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/) next
        if ($0 ~ /(^|\n)Enabled:[ \t]*no/) next
        if ($0 ~ /(^|\n)Signed-By:/ && index($0, keyring) == 0) next
        out = ""
        n = split($0, lines, "\n")
        for (i = 1; i <= n; i++) {
          if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
          else if (lines[i] ~ /^Signed-By:/) continue
          out = out lines[i] "\n"
        }
        printf "%sSigned-By: %s\n\n", out, keyring
      }' "$f" >>"$list"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # One-line entries: "deb [options] URI SUITE COMPONENT...".
    awk -v keyring="$KEYRING" '
      $1 != "deb" {next}
      {
        rest = $0
        sub(/^deb[ \t]+/, "", rest)
        if (rest ~ /^\[/) {
          opts = substr(rest, 1, index(rest, "]"))
          if (opts ~ /signed-by=/ && index(opts, keyring) == 0) next
          sub(/^\[[^]]*\][ \t]*/, "", rest)
        }
        split(rest, w, /[ \t]+/)
        comps = ""
        for (i = 3; i in w; i++) comps = comps " " w[i]
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:%s\nSigned-By: %s\n\n", w[1], w[2], comps, keyring
      }' "$f" >>"$list"
  done
  if ! grep -q '^Types: deb-src' "$list"; then
    echo "build-windows: no Debian package source in /etc/apt to take source packages from" >&2
    exit 1
  fi
}

installed_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true; }

APT_UPDATED=0
apt_update() {
  [ $APT_UPDATED -eq 1 ] && return 0
  write_deb_src_entries
  # A source that fails to update is reported; what matters is whether the
  # packages can be fetched below.
  apt-get "${APT_OPTS[@]}" -qq update || echo "build-windows: apt-get update reported errors" >&2
  APT_UPDATED=1
}

# Unpacks the locked version of source package $1 into $2.
fetch_source() {
  local pkg=$1 dest=$2 version=${LOCKED[$1]}
  apt_update
  rm -rf "$dest"
  mkdir -p "$dest"
  if ! (cd "$dest" && apt-get "${APT_OPTS[@]}" -qq source "$pkg=$version" >/dev/null 2>"$dest.log"); then
    cat "$dest.log" >&2
    echo "build-windows: the mirror does not serve $pkg $version, the version in $LOCK; $LOCK_HINT" >&2
    exit 1
  fi
  rm -f "$dest.log"
}

# The newest version of source package $1 that can be fetched (a mirror may
# list a version whose files it does not hold yet).
newest_source() {
  local pkg=$1 dest=$DEPS/src/$1 version
  apt_update
  local versions
  versions=$(apt-cache "${APT_OPTS[@]}" madison "$pkg" | awk -F'|' '$3 ~ /Sources/ {gsub(/[ \t]/, "", $2); print $2}' |
    sort -u -r -V)
  for version in $versions; do
    rm -rf "$dest"
    mkdir -p "$dest"
    if (cd "$dest" && apt-get "${APT_OPTS[@]}" -qq source --download-only "$pkg=$version" >/dev/null 2>"$dest.log"); then
      rm -rf "$dest" "$dest.log"
      echo "$version"
      return 0
    fi
    echo "build-windows: $pkg $version could not be fetched, trying an older version" >&2
  done
  [ -f "$dest.log" ] && cat "$dest.log" >&2
  echo "build-windows: no version of source package $pkg could be fetched" >&2
  exit 1
}

update_lock() {
  local pkg version lines=()
  apt_update
  for pkg in "${SOURCE_PACKAGES[@]}"; do
    version=$(newest_source "$pkg") || exit 1
    lines+=("$(printf 'source    %-20s %s' "$pkg" "$version")")
  done
  for pkg in "${BINARY_PACKAGES[@]}"; do
    version=$(installed_version "$pkg")
    [ -n "$version" ] || { echo "build-windows: $pkg is not installed" >&2; exit 1; }
    lines+=("$(printf 'binary    %-20s %s' "$pkg" "$version")")
  done
  { grep '^#' "$LOCK"; printf '%s\n' "${lines[@]}"; } >"$LOCK.new"
  mv "$LOCK.new" "$LOCK"
  echo "build-windows: recorded in $LOCK:"
  printf '  %s\n' "${lines[@]}"
}

build_dependency() {
  local pkg=$1
  local stamp=$DEPS/$pkg.done
  if [ -f "$stamp" ] && [ "$(head -n1 "$stamp")" = "$RECIPE" ]; then
    return 0
  fi
  local src=$DEPS/src/$pkg
  fetch_source "$pkg" "$src"
  local tree
  tree=$(find "$src" -mindepth 1 -maxdepth 1 -type d | head -n1)
  [ -f "$tree/CMakeLists.txt" ] || { echo "build-windows: $pkg unpacked no CMake project" >&2; exit 1; }
  echo "build-windows: building $pkg ${LOCKED[$pkg]} for Windows"
  rm -rf "$DEPS/build/$pkg"
  # Only the dependencies built so far are visible to pkg-config, never this
  # system's own.
  # shellcheck disable=SC2086  # the options are words
  PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig PKG_CONFIG_PATH="" \
    cmake -S "$tree" -B "$DEPS/build/$pkg" -G Ninja --no-warn-unused-cli -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_FIND_ROOT_PATH="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF ${CMAKE_OPTIONS[$pkg]} >"$DEPS/$pkg.log" 2>&1 ||
    { cat "$DEPS/$pkg.log" >&2; exit 1; }
  cmake --build "$DEPS/build/$pkg" -j "$JOBS" >>"$DEPS/$pkg.log" 2>&1 &&
    cmake --install "$DEPS/build/$pkg" >>"$DEPS/$pkg.log" 2>&1 ||
    { cat "$DEPS/$pkg.log" >&2; exit 1; }
  printf '%s\n%s\n' "$RECIPE" "${LOCKED[$pkg]}" >"$stamp"
  rm -rf "$src" "$DEPS/build/$pkg"
}

if [ $UPDATE_LOCK -eq 1 ]; then
  update_lock
fi
read_lock
for pkg in "${BINARY_PACKAGES[@]}"; do
  have=$(installed_version "$pkg")
  if [ "$have" != "${LOCKED[$pkg]}" ]; then
    echo "build-windows: $pkg is ${have:-not installed} here, $LOCK records ${LOCKED[$pkg]}; $LOCK_HINT" >&2
    exit 1
  fi
done

# The recipe: this script up to the QIR.dll part, the toolchain, the compiler
# and the locked versions. A change to any of them builds the dependencies
# anew.
RECIPE=$({
  sed '/^# ---- QIR.dll/,$d' "${BASH_SOURCE[0]}"
  cat "$TOOLCHAIN" "$LOCK"
  i686-w64-mingw32-gcc-posix --version | head -n1
} | sha256sum | cut -d' ' -f1)

for pkg in "${SOURCE_PACKAGES[@]}"; do
  build_dependency "$pkg"
done

# ---- QIR.dll ---------------------------------------------------------------
cmake -S "$ROOT" -B "$OUT" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQIR_WINDOWS_DEPS="$PREFIX" >/dev/null
cmake --build "$OUT" -j "$JOBS"

# The check must also see a missing export: ask it for one the DLL lacks.
control=$OUT/qir-exports-control.txt
{ cat "$OUT/qir-exports.txt"; echo qirNoSuchExport; } >"$control"
if "$ROOT/cmake/check-exports.sh" "$OUT/QIR.dll" "$control" >/dev/null 2>&1; then
  echo "build-windows: the export check passed a DLL that lacks an export" >&2
  exit 1
fi
echo "build-windows: $OUT/QIR.dll"
