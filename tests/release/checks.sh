# shellcheck shell=bash
# Sourced by the release tests: check WHAT ACTUAL EXPECTED prints "ok" or
# "FAIL" with both values; checks_done ends the script, exit code 1 when a
# check failed.
failures=0
check() {
  if [ "$2" = "$3" ]; then echo "ok    $1"; else
    echo "FAIL  $1"; echo "      got:      $2"; echo "      expected: $3"; failures=$((failures + 1))
  fi
}
checks_done() {
  [ "$failures" = 0 ] || { echo "$failures checks failed"; exit 1; }
  echo "all checks passed"
  exit 0
}
