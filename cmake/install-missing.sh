# Sourced by ./run and tests/wine/run:
#   install_missing [--quiet] WHO PACKAGE...
# installs those of the Debian packages PACKAGE... that are not installed,
# telling so as WHO (through sudo when not root); --quiet keeps apt-get's own
# lines out of the output. A package of another architecture (wine32:i386)
# adds that architecture first.
install_missing() {
  local quiet=0
  [ "$1" = --quiet ] && { quiet=1; shift; }
  local who=$1 missing=() arches=() p
  shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "$who: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  for p in "${missing[@]}"; do
    case $p in *:*) arches+=("${p##*:}") ;; esac
  done
  for p in $(printf '%s\n' "${arches[@]}" | sort -u); do
    [ "$p" = "$(dpkg --print-architecture)" ] || dpkg --print-foreign-architectures | grep -qx "$p" ||
      $sudo dpkg --add-architecture "$p"
  done
  # Other apt users on the machine hold its lock for a while: wait for them.
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  local install=(apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}")
  if [ $quiet -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo "${install[@]}" >/dev/null
  else
    DEBIAN_FRONTEND=noninteractive $sudo "${install[@]}"
  fi
}
