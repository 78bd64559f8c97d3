#!/usr/bin/env bash
# The README's pictures are the program's own screens: drawn again into a
# fresh folder, each must equal its committed copy in docs/ byte for byte.
# The error report names a source line, so moving that line changes the
# picture too: then run scripts/pictures and commit what it draws.
#   pictures_test.sh SCREEN_PICTURES DOCS
set -euo pipefail
tool=$1 docs=$2
drawn=$(mktemp -d)
trap 'rm -rf "$drawn"' EXIT
"$tool" "$drawn"

failed=0
for picture in "$drawn"/*.svg; do
  name=$(basename "$picture")
  if ! cmp -s "$picture" "$docs/$name"; then
    echo "docs/$name is not the screen the program draws now:"
    diff "$docs/$name" "$picture" || true
    failed=1
  fi
done
for kept in "$docs"/*.svg; do
  [ -e "$drawn/$(basename "$kept")" ] || { echo "docs/$(basename "$kept") is no screen the program draws"; failed=1; }
done
[ "$failed" = 0 ] || echo "run scripts/pictures to draw them again" >&2
exit "$failed"
