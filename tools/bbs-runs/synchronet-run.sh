#!/bin/sh
# Proof runs of the door under a real Synchronet: a scratch BBS home with the
# door set up as docs/bbs-packages.md says, a scripted telnet caller, and the
# call-back through two emulated Hayes modems on loopback.
#
# usage: tools/bbs-runs/synchronet-run.sh SBBS_DIR EMULATOR [options]
#
#   SBBS_DIR   an already built and installed Synchronet directory (ctrl/,
#              text/, exec/ with sbbs, scfg, baja and makeuser, node1/)
#   EMULATOR   a Hayes modem emulator with an ip232 port and a phone book
#              (tcpser's -v, -p and -n options)
#   options    see: python3 tools/bbs-runs/synchronet_runs.py --help
#              (--runs validate:12,hangup-menu:4,... --drop gap52|gap31|door32
#              --io standard|socket --untranslated --strace --work DIR)
#
# Needs Python 3, a built door (build/vtvr and build/vtvrcfg, or
# --door PATH) and, with --strace, strace. Everything listens on 127.0.0.x.
# Prints one PASS or FAIL line per run and "N passed, N failed".
set -e
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
[ $# -ge 2 ] || { sed -n '5,12p' "$0"; exit 2; }
sbbs=$1; emulator=$2; shift 2
exec python3 "$here/synchronet_runs.py" --sbbs "$sbbs" --emulator "$emulator" \
    --door "$repo/build/vtvr" --sample "$repo/sample" --docs "$repo/docs/bbs-packages.md" "$@"
