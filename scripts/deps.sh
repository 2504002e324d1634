#!/usr/bin/env bash
# Makes sure the build tools and libraries are present; installs them with
# apt-get when run as root, otherwise names the packages to install.
set -euo pipefail

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
command -v g++ >/dev/null 2>&1 || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
# The voice call-back: its user agent, the peers of its tests, the prompt.
command -v baresip >/dev/null 2>&1 || need+=(baresip-core)
command -v sipp >/dev/null 2>&1 || need+=(sip-tester)
command -v espeak-ng >/dev/null 2>&1 || need+=(espeak-ng)
for extra in "$@"; do
  case "$extra" in
    fuzz) command -v clang++ >/dev/null 2>&1 || need+=(clang)
          ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev) ;;
    package) command -v dpkg-deb >/dev/null 2>&1 || need+=(dpkg)
             command -v gzip >/dev/null 2>&1 || need+=(gzip)
             command -v lintian >/dev/null 2>&1 || need+=(lintian)
             command -v ccache >/dev/null 2>&1 || need+=(ccache) ;;
    bench) [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
           [ -f /usr/include/vterm.h ] || need+=(libvterm-dev) ;;
  esac
done

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
else
  echo "Missing packages: ${need[*]}" >&2
  echo "Install them with: sudo apt-get install ${need[*]}" >&2
  exit 1
fi
