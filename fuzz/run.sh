#!/usr/bin/env bash
# fuzz/run.sh BUILD SECONDS TARGET... : runs each fuzz target of the fuzz build
# in BUILD for SECONDS from its seeds and its corpus, all in parallel, and
# fails when any of them finds a crash, a hang (over 5 s an input), an input
# that needs more than 2 GB, or a sanitizer report.
#
# Scripts under fuzzing write files wherever they name, so the fuzzers run as
# an unprivileged user ("qirfuzz", made when run as root) with the working
# directory in a scratch folder. Corpus, findings and logs are kept in
# BUILD/fuzz-runs/TARGET/; findings are named crash-*, timeout-*, oom-* or
# leak-*. FUZZ_ARGS adds libFuzzer options, for example -jobs=4 -workers=4.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: fuzz/run.sh BUILD SECONDS TARGET..." >&2; exit 2; }
build=$(cd "$1" && pwd)
seconds=$2
shift 2
src=$(cd "$(dirname "$0")" && pwd)

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  id qirfuzz >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin qirfuzz
  as_user=(runuser -u qirfuzz --)
fi

pids=()
for t in "$@"; do
  run="$build/fuzz-runs/$t"
  mkdir -p "$run/corpus" "$run/findings" "$run/scratch"
  [ "$(id -u)" -eq 0 ] && chown -R qirfuzz "$run"
  (
    cd "$run/scratch"
    exec "${as_user[@]}" env TMPDIR="$run/scratch" \
      ASAN_OPTIONS=detect_leaks=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      LSAN_OPTIONS=suppressions="$src/lsan.supp" \
      "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$run/findings/" ${FUZZ_ARGS:-} "$run/corpus" "$build/fuzz/seeds/$t"
  ) >"$run/log" 2>&1 &
  pids+=($!)
done

failed=0
i=0
for t in "$@"; do
  if wait "${pids[$i]}"; then
    status=ok
  else
    status=FAILED
    failed=1
  fi
  run="$build/fuzz-runs/$t"
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$run/log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -oE '(INITED|DONE|NEW|REDUCE|pulse) +cov: [0-9]+' "$run/log" | grep -oE '[0-9]+$' | tail -1)
  echo "fuzz $t: $status, ${execs:-?} runs, coverage ${cov:-?}"
  if [ $status = FAILED ]; then
    grep -E -A40 'ERROR|runtime error|ALARM|out-of-memory' "$run/log" | head -60 || true
    ls "$run/findings" || true
  fi
  i=$((i + 1))
done
exit $failed
