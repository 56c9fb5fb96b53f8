#!/usr/bin/env bash
# check-exports.sh DLL EXPECTED
# Fails unless the DLL exports exactly the names listed in EXPECTED (one a
# line) and imports from system DLLs only. OBJDUMP names the tool to use.
set -euo pipefail
export LC_ALL=C

dll=$1
expected=$2
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}

# The DLLs a 32-bit Windows installation brings with it (the C runtime
# included). Compared without regard to case.
system_dlls=(
  'kernel32.dll' 'user32.dll' 'gdi32.dll' 'advapi32.dll' 'ole32.dll' 'oleaut32.dll'
  'winmm.dll' 'shlwapi.dll' 'd3d9.dll' 'd3dx9_[0-9][0-9].dll' 'dsound.dll'
  'msvcrt.dll' 'ucrtbase.dll' 'api-ms-win-crt-*.dll'
)

dump=$("$objdump" -p "$dll")

# The names of the export table follow "[Ordinal/Name Pointer] Table" as
# lines "[   n] name", up to the next empty line.
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
               on && /^[[:space:]]*$/ {on = 0}
               on {sub(/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]*/, ""); print}' <<<"$dump" | sort)
imports=$(awk '/^[[:space:]]*DLL Name:/ {print $3}' <<<"$dump" | sort -u)

status=0
missing=$(comm -23 <(grep -v '^$' "$expected" | sort) <(printf '%s\n' "$exports"))
unexpected=$(comm -13 <(grep -v '^$' "$expected" | sort) <(printf '%s\n' "$exports" | grep -v '^$' || true))
if [ -n "$missing" ]; then
  echo "check-exports: $dll does not export:" $missing >&2
  status=1
fi
if [ -n "$unexpected" ]; then
  echo "check-exports: $dll exports names it should not:" $unexpected >&2
  status=1
fi

shopt -s nocasematch
for import in $imports; do
  allowed=0
  for pattern in "${system_dlls[@]}"; do
    # shellcheck disable=SC2053  # the allow-list holds patterns
    if [[ $import == $pattern ]]; then
      allowed=1
      break
    fi
  done
  if [ $allowed -eq 0 ]; then
    echo "check-exports: $dll imports $import, which is not a system DLL" >&2
    status=1
  fi
done
if [ -z "$imports" ]; then
  echo "check-exports: no import table found in $dll" >&2
  status=1
fi

[ $status -eq 0 ] && echo "check-exports: $(basename "$dll"): $(grep -vc '^$' "$expected") exports, imports only system DLLs ($(echo $imports))"
exit $status
