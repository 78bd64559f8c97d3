#!/usr/bin/env bash
# `cmake --install` into a fresh prefix puts the program, its manual page
# and the documentation where the README says; the installed program, found
# on PATH, converts the sample report byte for byte as expected, and
# `man wendrak` finds and renders its page through the same PATH.
#   install_test.sh BUILD VERSION SAMPLE_REPORT EXPECTED_OUTPUT
set -euo pipefail
source "$(dirname "$0")/needs.sh"
needs cmake man
build=$1 version=$2 sample=$3 expected=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

failed=0
for file in bin/wendrak share/man/man1/wendrak.1 share/doc/wendrak/README.md share/doc/wendrak/report.txt \
            share/doc/wendrak/docs/screen_question.svg share/doc/wendrak/docs/usage.md \
            share/doc/wendrak/docs/printing.md; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; failed=1; }
done
[ -x "$prefix/bin/wendrak" ] || { echo "bin/wendrak is not executable"; failed=1; }
cmp -s "$sample" "$prefix/share/doc/wendrak/report.txt" || { echo "the installed sample report differs"; failed=1; }

source "$(dirname "$0")/converts_sample.sh"
PATH="$prefix/bin:$PATH" converts_sample wendrak "$sample" "$expected" "$work/run" || failed=1

# man-db finds the pages of DIR/share/man for every DIR/bin on PATH.
found=$(PATH="$prefix/bin:$PATH" man -w wendrak)
[ "$found" = "$prefix/share/man/man1/wendrak.1" ] || { echo "man wendrak finds $found"; failed=1; }
PATH="$prefix/bin:$PATH" renders_page wendrak "$version" || failed=1
exit "$failed"
