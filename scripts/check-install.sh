#!/usr/bin/env bash
# Checks what a sysop gets from a build: installs it with cmake --install
# into a temporary prefix and runs the installed vtvr -? and vtvrcfg there,
# then builds the Debian package with CPack, checks its file list, installs
# it into a scratch dpkg root (not the system) and runs it from there.
# Usage: check-install.sh BUILD_DIR   (a configured and built build tree)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

# The installed tree.
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/vtvr bin/vtvrcfg share/vtvr/VTVR.INI share/vtvr/display/CBOPEN.ANS \
         share/man/man1/vtvr.1.gz share/man/man1/vtvrcfg.1.gz share/doc/vtvr/installing.md \
         share/doc/vtvr/copyright share/doc/vtvr/changelog.gz share/vtvr/voice/prompt.wav; do
  [ -f "$prefix/$f" ] || fail "cmake --install left out $f"
done

# The installed programs in a new node directory: the help touches nothing,
# init writes the settings and the installed sample VTVR.INI, show reads them.
run_installed() {
  local bin=$1 share=$2 node=$3
  mkdir -p "$node"
  (cd "$node" && "$bin/vtvr" -?) > "$tmp/help.txt" || fail "$bin/vtvr -? ended with $?"
  grep -q "VTVR Command Line Parameters" "$tmp/help.txt" || fail "$bin/vtvr -? shows no help"
  [ -z "$(ls -A "$node")" ] || fail "$bin/vtvr -? wrote files"
  (cd "$node" && "$bin/vtvrcfg" init >/dev/null) || fail "$bin/vtvrcfg init ended with $?"
  cmp -s "$node/VTVR.INI" "$share/vtvr/VTVR.INI" || fail "vtvrcfg init did not write the installed sample VTVR.INI"
  (cd "$node" && "$bin/vtvrcfg" show) > "$tmp/show.txt" || fail "$bin/vtvrcfg show ended with $?"
  grep -qx 'VersionNumber=141' "$tmp/show.txt" || fail "$bin/vtvrcfg show: no VersionNumber=141"
  # Each package's set-up: its files, its settings taken by vtvrcfg as the
  # docs give them, Talisman's launcher executable.
  for pkg in $packages; do
    for f in node.ini settings; do
      [ -f "$share/vtvr/packages/$pkg/$f" ] || fail "no $share/vtvr/packages/$pkg/$f"
    done
    # shellcheck disable=SC2046  # one word per setting, as the docs run it
    (cd "$node" && "$bin/vtvrcfg" set $(cat "$share/vtvr/packages/$pkg/settings") >/dev/null) ||
      fail "$bin/vtvrcfg refuses $share/vtvr/packages/$pkg/settings"
  done
  [ -x "$share/vtvr/packages/talisman/vtvr-door" ] || fail "talisman/vtvr-door is not executable"
}
packages="synchronet mystic enigma wwiv talisman"
run_installed "$prefix/bin" "$prefix/share" "$tmp/node"
echo "cmake --install: $(cd "$prefix" && find . -type f | wc -l) files; installed vtvr -? and vtvrcfg init/show work"

# The Debian package.
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) > "$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$build"/*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' > "$tmp/files.txt"
for f in ./usr/bin/vtvr ./usr/bin/vtvrcfg ./usr/share/man/man1/vtvr.1.gz ./usr/share/man/man1/vtvrcfg.1.gz \
         ./usr/share/vtvr/VTVR.INI ./usr/share/vtvr/display/CBOPEN.ANS ./usr/share/doc/vtvr/installing.md \
         ./usr/share/doc/vtvr/copyright ./usr/share/doc/vtvr/changelog.gz ./usr/share/vtvr/voice/prompt.wav; do
  grep -qx -- "$f" "$tmp/files.txt" || fail "$(basename "$deb") lacks $f"
done
for pkg in $packages; do
  grep -qx -- "./usr/share/vtvr/packages/$pkg/node.ini" "$tmp/files.txt" || fail "$(basename "$deb") lacks packages/$pkg"
done

# Debian policy as lintian checks it: no error and no warning.
if command -v lintian >/dev/null 2>&1; then
  lintian --tag-display-limit 0 --fail-on error,warning "$deb" > "$tmp/lintian.txt" 2>&1 ||
    { cat "$tmp/lintian.txt" >&2; fail "lintian found errors or warnings in $(basename "$deb")"; }
  echo "lintian: no errors or warnings"
fi

# Installed by dpkg into a scratch root (its empty database knows none of
# the system's libraries, hence --force-depends), then run from there.
if command -v dpkg >/dev/null 2>&1; then
  root="$tmp/root"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  : > "$root/var/lib/dpkg/status"
  dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >/dev/null 2>&1 ||
    fail "dpkg could not install $(basename "$deb")"
  run_installed "$root/usr/bin" "$root/usr/share" "$tmp/debnode"
fi
echo "$(basename "$deb"): $(wc -l < "$tmp/files.txt") entries; installs with dpkg and runs"
