#!/usr/bin/env bash
# Builds the door and runs every check, in stages:
#   build        the normal build (build/), RelWithDebInfo
#   tests        every test of build/
#   build-asan   the same under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
#   tests-asan   every test of build-asan/
#   fuzz         each fuzz target about 10 s over its seeds (scripts/fuzz.sh --brief)
#   package      what a sysop installs, built without the tests (build-package/),
#                installed into a temporary prefix, the Debian package built,
#                checked with lintian and installed into a scratch root
#                (scripts/check-install.sh)
# Stages that wait on timers (the tests) run beside stages that compute (the
# next build), so the whole run costs little more than its builds. Each
# stage writes its output to test-logs/<stage>.log; the run prints one line
# per stage, the output of what failed in full, and exits non-zero when
# anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/deps.sh package fuzz || exit 1

cores=$(nproc)
# The tests mostly wait (modem time-outs, guard times, child doors): more of
# them run at once than there are cores.
test_jobs=$((cores * 4))
[ "$test_jobs" -lt 8 ] && test_jobs=8
[ "$test_jobs" -gt 48 ] && test_jobs=48

# One compiler cache for the builds: build-package compiles the product
# with build/'s flags, so it comes from the cache.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

logs="$root/test-logs"
rm -rf "$logs"
mkdir -p "$logs"
: > "$logs/summary"

# stage NAME COMMAND...: runs the command with its output in NAME.log and
# records "NAME ok|FAILED SECONDS" in the summary.
stage() {
  local name=$1
  shift
  local start=$SECONDS rc=0
  "$@" > "$logs/$name.log" 2>&1 || rc=$?
  local took=$((SECONDS - start))
  if [ "$rc" -eq 0 ]; then
    echo "$name ok $took" >> "$logs/summary"
  else
    echo "$name FAILED $took" >> "$logs/summary"
  fi
  return "$rc"
}

build() {  # build DIR CMAKE-OPTIONS...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DVTVR_WERROR=ON "${launcher[@]}" "$@" &&
    cmake --build "$dir" -j "$cores"
}

# A test that fails is run once more and the report names it: the real-time
# modem tests keep the Hayes guard times and can miss one when the machine
# is overloaded (the sanitizer build runs beside them), while a fault that
# is really there fails both times.
run_tests() {  # run_tests DIR
  ctest --test-dir "$1" --output-on-failure -j "$test_jobs" --repeat until-pass:2
}

asan_env() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@"
}

package() {
  build build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF &&
    bash scripts/check-install.sh build-package
}

run_all() {
  stage build build build -DCMAKE_BUILD_TYPE=RelWithDebInfo || return
  stage tests run_tests build &
  local normal_tests=$!
  stage build-asan build build-asan -DCMAKE_BUILD_TYPE=Debug -DVTVR_SANITIZE=ON
  local asan_built=$?
  if [ "$asan_built" -eq 0 ]; then
    stage tests-asan asan_env run_tests build-asan &
  fi
  local asan_tests=$!
  wait "$normal_tests"
  stage package package
  stage fuzz bash scripts/fuzz.sh --brief
  [ "$asan_built" -eq 0 ] && wait "$asan_tests"
  return 0
}

run_all

# The report: a line per stage, then the output of each failed stage (for
# the tests, every test that failed with its output; the lines of the
# passed tests are left out).
status=0
for name in build tests build-asan tests-asan package fuzz; do
  line=$(grep "^$name " "$logs/summary")
  if [ -z "$line" ]; then
    printf '%-11s not run\n' "$name:"
    status=1
    continue
  fi
  read -r _ result took <<< "$line"
  detail=""
  case "$name" in
    tests|tests-asan) detail=$(grep -E '^[0-9]+% tests passed' "$logs/$name.log" | tail -1) ;;
    fuzz) detail="$(grep -cE '^fuzz .* ok ' "$logs/$name.log") targets ok, $(grep -cE '^fuzz ' "$logs/$name.log") run" ;;
    package) detail=$(grep -E '\.deb: ' "$logs/$name.log" | tail -1) ;;
  esac
  printf '%-11s %s (%s s)%s\n' "$name:" "$result" "$took" "${detail:+  $detail}"
  case "$name" in
    tests|tests-asan)
      retried=$(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*(\*\*\*Failed|\*\*\*Exception|\*\*\*Timeout).*/\1/p' \
        "$logs/$name.log" 2>/dev/null | sort -u)
      [ -n "$retried" ] && [ "$result" = ok ] &&
        echo "            failed once, passed when run again: $(echo $retried)" ;;
  esac
  if [ "$result" != ok ]; then
    status=1
    echo "---- $name: test-logs/$name.log ----"
    case "$name" in
      tests|tests-asan) grep -vE '^ *Start +[0-9]+:|Test +#[0-9]+: .* Passed ' "$logs/$name.log" ;;
      *) cat "$logs/$name.log" ;;
    esac
    echo "---- end of $name ----"
  fi
done
# One closing line over both test runs.
passed=0 failed=0
for name in tests tests-asan; do
  read -r total fails < <(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2 \1/p' \
    "$logs/$name.log" 2>/dev/null | tail -1)
  passed=$((passed + ${total:-0} - ${fails:-0}))
  failed=$((failed + ${fails:-0}))
done
echo "total: $passed passed, $failed failed"
exit "$status"
