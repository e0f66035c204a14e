#!/bin/sh
# Cross-builds the tool and the unit tests for macOS, Intel and Apple
# silicon, with zig 0.11.0 (warnings are errors, as on Linux), and checks
# what was built: each binary is Mach-O for its architecture, imports only
# libSystem and libiconv (libc++ linked in), loads libcurl by its macOS
# path, and the arm64 one carries an ad hoc code signature; a universal
# binary is made from both and packed with the launchd agent, the man page
# and the notices into a reproducible .tar.gz, with SHA256SUMS beside it.
# Nothing here runs a Mach-O binary: the unit tests are linked, not run.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh macos
fail() { echo "test-macos: $*" >&2; exit 1; }
for arch in x86_64 arm64; do
  cmake --preset "macos-$arch" >/dev/null
  cmake --build --preset "macos-$arch"
  exe=build/macos-$arch/collector/asset-collector
  want=$arch
  [ "$arch" = x86_64 ] || want=arm64
  for binary in "$exe" "build/macos-$arch/tests/unit_tests"; do
    file "$binary" | grep -q "Mach-O 64-bit $want executable" || fail "$binary: $(file -b "$binary")"
  done
  imports=$(llvm-otool-14 -L "$exe" | tail -n +2 | awk '{print $1}' | sort | tr '\n' ' ')
  [ "$imports" = "/usr/lib/libSystem.B.dylib /usr/lib/libiconv.2.dylib " ] || fail "$exe imports: $imports"
  grep -q -a "/usr/lib/libcurl.4.dylib" "$exe" || fail "$exe does not name /usr/lib/libcurl.4.dylib"
  if [ "$arch" = arm64 ]; then
    llvm-otool-14 -l "$exe" | grep -q LC_CODE_SIGNATURE || fail "$exe carries no code signature"
  fi
  echo "test-macos: $exe: $want, imports $imports"
done
out=build/macos
rm -rf "$out"
mkdir -p "$out/stage/asset-collector-2.2.2-macos"
stage=$out/stage/asset-collector-2.2.2-macos
llvm-lipo-14 -create build/macos-x86_64/collector/asset-collector build/macos-arm64/collector/asset-collector \
  -output "$stage/asset-collector"
info=$(llvm-lipo-14 -info "$stage/asset-collector")
case "$info" in *x86_64*arm64* | *arm64*x86_64*) ;; *) fail "universal binary: $info" ;; esac
cp contrib/macos/com.tavrin.asset-collector.plist doc/asset-collector.1 LICENSE packaging/macos/NOTICES.txt "$stage/"
chmod 0755 "$stage/asset-collector"
chmod 0644 "$stage/com.tavrin.asset-collector.plist" "$stage/asset-collector.1" "$stage/LICENSE" "$stage/NOTICES.txt"
# The changelog's time, a fixed order and owner: two packings are the same bytes.
epoch=$(TZ=UTC date -d "$(sed -n 's/^## \[2\.2\.2\] - \([0-9-]*\)$/\1/p' CHANGELOG.md)" +%s)
pack() {
  tar -C "$out/stage" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner -cf - \
    asset-collector-2.2.2-macos | gzip -9n >"$1"
}
tarball=$out/asset-collector-2.2.2-macos-universal.tar.gz
pack "$tarball"
pack "$out/again.tar.gz"
cmp "$tarball" "$out/again.tar.gz" || fail "two packings differ"
rm "$out/again.tar.gz"
(cd "$out" && sha256sum "$(basename "$tarball")" >SHA256SUMS && sha256sum -c SHA256SUMS >/dev/null) || fail "SHA256SUMS"
python3 tests/package/check_launch_agent.py contrib/macos/com.tavrin.asset-collector.plist
echo "test-macos: $tarball ($info); the unit tests linked for both, not run (no Mac here)"
