#!/usr/bin/env bash
# The manual page: clean to mandoc's and groff's checkers, with the
# project's version in its title line, and naming the same environment
# variables, exit statuses and signal statuses as the README.
#   man_page_test.sh PAGE VERSION README
set -euo pipefail
source "$(dirname "$0")/needs.sh"
needs mandoc groff
page=$1 version=$2 readme=$3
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

# Section SECTION of the README (a "## " heading) or of the page (".SH").
readme_section() { awk -v name="## $1" '$0 == name {on=1; next} /^## / {on=0} on' "$readme"; }
page_section() { awk -v name=".SH $1" '$0 == name {on=1; next} /^\.SH / {on=0} on' "$page"; }

same() {
  local what=$1 readme_list=$2 page_list=$3
  if [ "$readme_list" != "$page_list" ]; then
    echo "README and manual page name different $what:"
    diff <(echo "$readme_list") <(echo "$page_list") |
      sed 's/^</  README:/; s/^>/  manual page:/' | grep -v '^[0-9]' || true
    failed=1
  fi
}
# The README also names the build's CMake options (-DWENDRAK_TESTS=OFF).
same "environment variables" \
  "$(grep -oP '(?<!-D)WENDRAK_[A-Z0-9_]*' "$readme" | sort -u)" \
  "$(grep -o 'WENDRAK_[A-Z0-9_]*' "$page" | sort -u)"
same "exit statuses" \
  "$(readme_section "Exit status" | awk -F'|' '{gsub(/ /, "", $2)} $2 ~ /^[0-9]/ {print $2}' | sort -u)" \
  "$(page_section "EXIT STATUS" | awk 'prev == ".TP" {sub(/^\.B /, ""); gsub(/ /, ""); print} {prev = $0}' | sort -u)"
same "signal statuses" \
  "$(readme_section "Exit status" | grep -o '([0-9]*)' | sort -u)" \
  "$(page_section "EXIT STATUS" | grep -o '([0-9]*)' | sort -u)"

exit "$failed"
