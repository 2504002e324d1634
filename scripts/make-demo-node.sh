#!/usr/bin/env bash
# Creates the demo node directory afresh from the sample files under sample/
# (as installed in share/vtvr/) and the demo's host files under demo/:
#   NODE/VTVR.INI                       the sample VTVR.INI, unchanged
#   NODE/display/                       the sample display files (ProgramDir)
#   NODE/VTDOORS.DAT                    the demo caller's door file
#   NODE/host/VTUSERS.DAT               the host's user file (HostWorkDir)
#   NODE/VTVR.DAT                       written by vtvrcfg: defaults, then the demo settings
# Usage: make-demo-node.sh NODE_DIR PATH_TO_VTVRCFG
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 NODE_DIR PATH_TO_VTVRCFG" >&2; exit 2; }
node=$1
cfg=$2
root="$(cd "$(dirname "$0")/.." && pwd)"
sample="$root/sample"
src="$root/demo"

rm -rf -- "$node"
mkdir -p -- "$node/display" "$node/host"
cp -- "$sample/VTVR.INI" "$src/VTDOORS.DAT" "$node/"
cp -- "$sample"/display/* "$node/display/"
cp -- "$src/host/VTUSERS.DAT" "$node/host/"

cd -- "$node"
"$cfg" init VTVR.DAT >/dev/null
"$cfg" set --file VTVR.DAT \
  'BbsName=The Demo Board' 'SysopName=Pat Sysop' 'BbsCity=Riverton' \
  'HostWorkDir=host/' 'ProgramDir=display/' \
  'LocalAreaCode=200' 'MinSecurity=10' 'MaxSecurity=10' 'ValidatedSecurity=20' 'SysopSecurity=100' \
  'DialCommand=ATDT' 'CallBackAttempts=3' 'MaxAttempts=10' \
  'UseIndex=yes' 'SetExpiration=yes' 'ExpirationDays=365' 'SysopNote=yes' \
  'SysopCallBackOnline=yes' 'LdLog=yes' >/dev/null
