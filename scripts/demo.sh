#!/usr/bin/env bash
# Builds the door and runs it for one caller in a fresh demo node
# (demo-node/, made from the files under demo/). Interactive on a terminal;
# with keys from a file it plays them:  bash scripts/demo.sh < demo/keys.txt
# At the end it lists the files the door wrote and shows its text logs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vtvr vtvrcfg -j "$(nproc)" >/dev/null

node="$root/demo-node"
bash scripts/make-demo-node.sh "$node" "$root/build/vtvrcfg"

# A fingerprint of every file before the run, to tell what the door wrote.
fingerprint() { (cd "$node" && find . -type f -exec md5sum {} + | sort); }
before=$(fingerprint)

if [ -t 0 ]; then
  cat <<'TEXT'
== VTVR demo node: the local caller is "Demo Caller", password DEMO.
   Try P (answer Y), T (pick a terminal), V, then C to begin the call-back:
   Enter at the prompt, then simulate the attempts with 1-4 (3 connects),
   log in again as Demo Caller / DEMO.
TEXT
  read -r -p "Press Enter to start the door " _
fi

set +e
(cd "$node" && "$root/build/vtvr")
code=$?
set -e

echo
echo "== The door ended with exit code $code. Files it wrote in demo-node/:"
after=$(fingerprint)
comm -13 <(echo "$before") <(echo "$after") | awk '{print $2}' | sort | while read -r f; do
  printf '   %-24s %6d bytes\n' "${f#./}" "$(stat -c %s "$node/$f")"
done
for f in VTVR.VAL VTVR.NVL VTVR.LOG host/HEYSYSOP.LOG; do
  if [ -f "$node/$f" ]; then
    echo "== $f"
    tr -d '\r' < "$node/$f" | sed 's/^/   /'
  fi
done
exit "$code"
