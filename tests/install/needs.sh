# Sourced by the install tests: fails at once, saying how to get it, when a
# tool that the test needs is missing.
needs() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || {
      echo "$tool is missing: run scripts/install-deps package (scripts/test does)" >&2
      exit 1
    }
  done
}
