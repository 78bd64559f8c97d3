# Sourced by the install tests.

# converts_sample PROGRAM SAMPLE EXPECTED FOLDER: runs PROGRAM on a copy of
# the sample report in a new FOLDER, with no keys (the end of standard input
# answers the print question), and compares the output file with EXPECTED.
converts_sample() {
  local program=$1 sample=$2 expected=$3 folder=$4 status=0
  mkdir -p "$folder"
  cp "$sample" "$folder/report.txt"
  (cd "$folder" && "$program" report.txt report.prn </dev/null >screen.txt) || status=$?
  if [ "$status" != 0 ]; then
    echo "$program ended with status $status:"
    cat -A "$folder/screen.txt"
    return 1
  fi
  if ! cmp "$expected" "$folder/report.prn"; then
    echo "$program wrote another output file:"
    diff <(cat -A "$expected") <(cat -A "$folder/report.prn") || true
    return 1
  fi
}

# renders_page PAGE VERSION: man renders the page (a name or, with a
# slash, a file) without a complaint, and its footer names the version.
renders_page() {
  local page=$1 version=$2 text errors
  errors=$(mktemp)
  if [[ $page == */* ]]; then
    text=$(MANWIDTH=80 man -l "$page" 2>"$errors" | col -b)
  else
    text=$(MANWIDTH=80 man "$page" 2>"$errors" | col -b)
  fi
  if [ -s "$errors" ]; then
    echo "man $page complains:"
    cat "$errors"
    rm -f "$errors"
    return 1
  fi
  rm -f "$errors"
  for expected in "wendrak - prepare a text report" "EXIT STATUS" "wendrak $version"; do
    grep -qF -- "$expected" <<<"$text" || { echo "man $page shows no \"$expected\""; return 1; }
  done
}
