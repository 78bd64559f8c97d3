#!/usr/bin/env bash
# The manual page: clean to mandoc's and groff's checkers, with the
# project's version in its title line, and naming the same environment
# variables as the README and the pages of DOCS together, and the same exit
# statuses and signal statuses as each of them that has an exit status.
#   man_page_test.sh PAGE VERSION README DOCS
set -euo pipefail
source "$(dirname "$0")/needs.sh"
needs mandoc groff
page=$1 version=$2 readme=$3 docs=$4
documents=("$readme" "$docs"/*.md)
failed=0

for check in "mandoc -T lint -W style" "groff -ww -z -man"; do
  findings=$($check "$page" 2>&1) || true
  if [ -n "$findings" ]; then
    echo "$check finds:"
    echo "$findings"
    failed=1
  fi
done

if ! grep -q "^\.TH WENDRAK 1 [0-9-]* \"wendrak $version\" " "$page"; then
  echo "the title line does not name version $version:"
  grep '^\.TH' "$page"
  failed=1
fi

# Section SECTION of a Markdown document (a "## " heading) or of the page (".SH").
document_section() { awk -v name="## $1" '$0 == name {on=1; next} /^## / {on=0} on' "$2"; }
page_section() { awk -v name=".SH $1" '$0 == name {on=1; next} /^\.SH / {on=0} on' "$page"; }

same() {
  local what=$1 document=$2 document_list=$3 page_list=$4
  if [ "$document_list" != "$page_list" ]; then
    echo "$document and manual page name different $what:"
    diff <(echo "$document_list") <(echo "$page_list") |
      sed "s|^<|  $document:|; s/^>/  manual page:/" | grep -v '^[0-9]' || true
    failed=1
  fi
}
# The documents also name the build's CMake options (-DWENDRAK_TESTS=OFF)
# and the bench's own settings (WENDRAK_BENCH_...), which are not the program's.
same "environment variables" "the README and docs" \
  "$(cat "${documents[@]}" | grep -oP '(?<!-D)WENDRAK_(?!BENCH_)[A-Z0-9_]*' | sort -u)" \
  "$(grep -o 'WENDRAK_[A-Z0-9_]*' "$page" | sort -u)"
page_statuses=$(page_section "EXIT STATUS" | awk 'prev == ".TP" {sub(/^\.B /, ""); gsub(/ /, ""); print} {prev = $0}' | sort -u)
page_signals=$(page_section "EXIT STATUS" | grep -o '([0-9]*)' | sort -u)
[ -n "$(document_section "Exit status" "$readme")" ] || { echo "the README has no exit status"; failed=1; }
for document in "${documents[@]}"; do
  section=$(document_section "Exit status" "$document")
  [ -n "$section" ] || continue
  same "exit statuses" "$(basename "$document")" \
    "$(echo "$section" | awk -F'|' '{gsub(/ /, "", $2)} $2 ~ /^[0-9]/ {print $2}' | sort -u)" "$page_statuses"
  same "signal statuses" "$(basename "$document")" \
    "$(echo "$section" | grep -o '([0-9]*)' | sort -u)" "$page_signals"
done

exit "$failed"
