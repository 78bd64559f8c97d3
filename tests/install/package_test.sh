#!/usr/bin/env bash
# The Debian package that cpack makes from this build: named
# wendrak_VERSION_ARCH.deb, in section utils, with its dependencies worked out
# from the linked libraries, holding the program, the compressed manual page,
# the copyright file and the changelog, built with Debian's hardening;
# lintian finds no error and no hardening finding in it.
# Unpacked into a fresh root, its program converts the sample report byte
# for byte as expected, and its manual page renders. A build made without
# the hardening flags (a debug or sanitizer build) is not checked for them.
#   package_test.sh BUILD VERSION SAMPLE_REPORT EXPECTED_OUTPUT [HARDENED]
set -euo pipefail
source "$(dirname "$0")/needs.sh"
needs cpack dpkg-deb dpkg-shlibdeps lintian man
source "$(dirname "$0")/converts_sample.sh"
build=$1 version=$2 sample=$3 expected=$4 hardened=${5:-ON}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
deb=$work/out/wendrak_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "no $(basename "$deb"), but:"; ls "$work/out"; exit 1; }

failed=0
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = wendrak ] || { echo "Package: $(field Package)"; failed=1; }
[ "$(field Version)" = "$version" ] || { echo "Version: $(field Version)"; failed=1; }
[ "$(field Section)" = utils ] || { echo "Section: $(field Section)"; failed=1; }
for library in libc6 libstdc++6 libtermkey1; do
  field Depends | tr ',' '\n' | awk '{print $1}' | grep -xF "$library" >/dev/null ||
    { echo "Depends names no $library: $(field Depends)"; failed=1; }
done
# The network printers' libraries, loaded only when such a printer is used.
for library in libcups2 libsnmp40; do
  field Recommends | tr ',' '\n' | awk '{print $1}' | grep -xF "$library" >/dev/null ||
    { echo "Recommends names no $library: $(field Recommends)"; failed=1; }
done
# A synopsis, then a long description of its own.
[ "$(field Description | wc -l)" -gt 3 ] || { echo "no long description"; failed=1; }

dpkg-deb -x "$deb" "$work/root"
root=$work/root
for file in usr/bin/wendrak usr/share/man/man1/wendrak.1.gz usr/share/doc/wendrak/copyright \
            usr/share/doc/wendrak/changelog.gz usr/share/doc/wendrak/README.md usr/share/doc/wendrak/report.txt \
            usr/share/doc/wendrak/docs/usage.md usr/share/doc/wendrak/docs/screen_question.svg; do
  [ -f "$root/$file" ] || { echo "not in the package: $file"; failed=1; }
done
for page in usr/share/man/man1/wendrak.1.gz usr/share/doc/wendrak/changelog.gz; do
  gzip -t "$root/$page" 2>/dev/null || { echo "$page is not gzip-compressed"; failed=1; }
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$root/usr/share/doc/wendrak/copyright" || { echo "the copyright file is not machine-readable"; failed=1; }

converts_sample "$root/usr/bin/wendrak" "$sample" "$expected" "$work/run" || failed=1
renders_page "$root/usr/share/man/man1/wendrak.1.gz" "$version" || failed=1

# Built with Debian's hardening: relocations bound at start, fortified
# functions called.
if [ "$hardened" = ON ]; then
  # Each check reads the whole listing: a grep that stopped at its first
  # match would leave readelf to die of SIGPIPE, which pipefail counts.
  readelf --dynamic "$root/usr/bin/wendrak" | grep 'FLAGS.*BIND_NOW\|FLAGS_1.*NOW' >/dev/null ||
    { echo "usr/bin/wendrak is not bound at start (-z now)"; failed=1; }
  readelf --dyn-syms --wide "$root/usr/bin/wendrak" | grep -v __stack_chk_fail | grep ' __[a-z_]*_chk\b' >/dev/null ||
    { echo "usr/bin/wendrak calls no fortified function"; failed=1; }
fi

# Lintian's findings, down to the pedantic ones, are shown; an error or a
# hardening finding fails the test.
lint_status=0
lintian --fail-on error --pedantic --display-info "$deb" >"$work/lintian.log" 2>&1 || lint_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$lint_status" = 0 ] || { echo "lintian finds errors (status $lint_status)"; failed=1; }
[ "$hardened" != ON ] || ! grep -q ' hardening-' "$work/lintian.log" ||
  { echo "lintian finds the package not hardened"; failed=1; }
exit "$failed"
