#!/usr/bin/env bash
# Creates the demo node directory afresh from the files under demo/:
#   NODE/VTVR.INI, NODE/VTDOORS.DAT     the door's INI and the caller's door file
#   NODE/display/                       display files (ProgramDir)
#   NODE/host/VTUSERS.DAT               the host's user file (HostWorkDir)
#   NODE/VTVR.DAT                       written by vtvrcfg: defaults, then the demo settings
# Usage: make-demo-node.sh NODE_DIR PATH_TO_VTVRCFG
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 NODE_DIR PATH_TO_VTVRCFG" >&2; exit 2; }
node=$1
cfg=$2
src="$(cd "$(dirname "$0")/.." && pwd)/demo"

rm -rf -- "$node"
mkdir -p -- "$node/display" "$node/host"
cp -- "$src/VTVR.INI" "$src/VTDOORS.DAT" "$node/"
cp -- "$src"/display/* "$node/display/"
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
