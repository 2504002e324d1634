#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each over a copy of
# its seed corpus from tests/fuzz-corpus/<target>/. Fails on any finding.
#
#   scripts/fuzz.sh --brief              every target ~10 s (the test run)
#   scripts/fuzz.sh [--seconds N]        every target N s (default 300)
#   scripts/fuzz.sh --jobs N ...         N targets at a time (default: cores, at most 4;
#                                        --brief: 4)
#   scripts/fuzz.sh ... TARGET...        only these (e.g. ini_file caller_list)
#   scripts/fuzz.sh --save-corpus ...    afterwards merge what was found into
#                                        tests/fuzz-corpus (minimised)
#
# The source tree is written only with --save-corpus. Findings are kept in
# build-fuzz/findings/<target>/; reproduce one with
#   build-fuzz/<target>_fuzz build-fuzz/findings/<target>/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=300
brief=0
save=0
jobs=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --brief) brief=1; seconds=10 ;;
    --seconds) seconds="$2"; shift ;;
    --seconds=*) seconds="${1#*=}" ;;
    --jobs) jobs="$2"; shift ;;
    --jobs=*) jobs="${1#*=}" ;;
    --save-corpus) save=1 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("${1%_fuzz}") ;;
  esac
  shift
done
if [ "$jobs" -le 0 ]; then
  jobs=$(nproc)
  [ "$jobs" -gt 4 ] && jobs=4
  # The brief run is timed per target, not per core: four at a time on any
  # machine, so it takes the same 40 seconds on 2 cores as on 16.
  [ "$brief" -eq 1 ] && jobs=4
fi

bash scripts/deps.sh fuzz
cxx=clang++
command -v clang++-14 >/dev/null 2>&1 && ! command -v clang++ >/dev/null 2>&1 && cxx=clang++-14

build="$root/build-fuzz"
echo "== fuzz: building into build-fuzz/ =="
# -O1 with line tables: the optimisation libFuzzer's documentation builds
# with, and about a third less to compile than -O2 -g.
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" >/dev/null
cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do
    n=$(basename "$f" .cpp)
    targets+=("${n%_fuzz}")
  done
fi

# Every run starts from the seeds (and, for long runs, from what earlier
# long runs found); the temporary directories of the targets live here too.
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR" "$build/logs"
rm -rf "$TMPDIR"/vtvrtest.*  # left by a run that stopped on a finding
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_target() {
  local t="$1" bin="$build/${1}_fuzz" corpus="$build/corpus/$1" seeds="$root/tests/fuzz-corpus/$1"
  local findings="$build/findings/$t" log="$build/logs/$t.log"
  rm -f "$log.summary"
  if [ "$brief" -eq 1 ]; then rm -rf "$corpus"; fi
  mkdir -p "$corpus" "$findings"
  [ -d "$seeds" ] && cp -f "$seeds"/* "$corpus"/ 2>/dev/null || true
  local extra=()
  [ "$brief" -eq 1 ] && extra+=(-seed=1)
  local rc=0
  "$bin" "$corpus" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$findings/" "${extra[@]}" >"$log" 2>&1 || rc=$?
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
  [ -n "$execs" ] || execs=0
  local inputs
  inputs=$(find "$corpus" -type f | wc -l)
  if [ "$rc" -eq 0 ]; then
    printf 'fuzz %-18s ok       %10s execs in %ss, corpus %s inputs\n' "$t" "$execs" "$seconds" "$inputs" >"$log.summary"
  else
    printf 'fuzz %-18s FINDING  %10s execs (exit %s), see build-fuzz/logs/%s.log and build-fuzz/findings/%s/\n' \
      "$t" "$execs" "$rc" "$t" "$t" >"$log.summary"
    grep -E "ERROR|property broken|SUMMARY|Test unit written" "$log" | head -5 >>"$log.summary" || true
  fi
  return "$rc"
}

echo "== fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at a time =="
status=0
running=0
for t in "${targets[@]}"; do
  if [ ! -x "$build/${t}_fuzz" ]; then
    echo "fuzz: no target $t" >&2
    status=1
    continue
  fi
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done

if [ "$save" -eq 1 ]; then
  for t in "${targets[@]}"; do
    [ -x "$build/${t}_fuzz" ] || continue
    mkdir -p "tests/fuzz-corpus/$t"
    "$build/${t}_fuzz" -merge=1 "tests/fuzz-corpus/$t" "$build/corpus/$t" >"$build/logs/$t.merge.log" 2>&1 || status=1
  done
fi

echo "== fuzz summary =="
for t in "${targets[@]}"; do
  [ -f "$build/logs/$t.log.summary" ] && cat "$build/logs/$t.log.summary"
done
exit "$status"
