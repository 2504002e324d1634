#!/bin/sh
# Proof runs of the door under a real WWIV: a scratch WWIV home laid out
# from an already built WWIV, the door set up from sample/packages/wwiv/,
# a scripted telnet caller, and the call-back through two emulated Hayes
# modems on loopback.
#
# usage: tools/bbs-runs/wwiv-run.sh WWIV_SOURCE WWIV_BUILD EMULATOR [options]
#
#   WWIV_SOURCE  WWIV's source tree (the data files of its install/ folder)
#   WWIV_BUILD   its build directory, with bbs/bbs, wwivconfig/wwivconfig,
#                wwivd/wwivd and wwivutil/wwivutil built
#   EMULATOR     a Hayes modem emulator with an ip232 port and a phone book
#                (tcpser's -v, -p and -n options)
#   options      see: python3 tools/bbs-runs/wwiv_runs.py --help
#                (--runs validate:6,hangup-menu:4,... --strace --work DIR)
#
# Needs root (unshare), Python 3 and a built door (build/vtvr and
# build/vtvrcfg). wwivd listens on every address of the machine, so the
# whole run is in a network namespace of its own whose only interface is
# loopback. Prints one PASS or FAIL line per run and "N passed, N failed".
set -e
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
[ $# -ge 3 ] || { sed -n '7,15p' "$0"; exit 2; }
src=$1; build=$2; emulator=$3; shift 3
exec unshare --net sh -c 'ip link set lo up && exec "$@"' sh \
    python3 "$here/wwiv_runs.py" --wwiv-source "$src" --wwiv-build "$build" --emulator "$emulator" \
    --door "$repo/build/vtvr" --sample "$repo/sample" "$@"
