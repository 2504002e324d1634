#!/usr/bin/env bash
# Builds the door and runs every test: once in a normal build (build/) and
# once under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/);
# then builds what a sysop installs without the tests (build-package/),
# installs it into a temporary prefix, builds the Debian package and runs
# both (scripts/check-install.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh package
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTVR_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVTVR_WERROR=ON -DVTVR_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"

echo "== tests (sanitizers) =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
if [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh --brief
fi
echo "== tests =="
ctest --test-dir build --output-on-failure -j "$jobs"
echo "== install and package =="
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTVR_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-package -j "$jobs"
bash scripts/check-install.sh build-package
