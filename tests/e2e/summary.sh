#!/usr/bin/env bash
# The Wine tiers' outcome after a CTest run, in a few lines: how many topics
# passed on the 64-bit twin and on the shipped stub, the emulated smoke, the
# fidelity tests with the views they ran, and every skipped test with its
# reason. Fails when neither the twin's topics nor the emulated smoke ran
# (Wine missing, say), so that make test cannot pass without any Windows
# test.
#   summary.sh RESULTS-DIR
set -u
results=$1

# count PATTERN, names PATTERN: how many result files match, and their topics.
count() { find "$results" -maxdepth 1 -name "$1" 2>/dev/null | wc -l; }
names() { find "$results" -maxdepth 1 -name "$1" -printf '%f\n' 2>/dev/null | sed 's/\.[a-z]*$//; s/^e2e\.//; s/^twin\.//' | sort | paste -sd' '; }

twin=$(count 'e2e.twin.*.passed')
native=$(count 'e2e.*.passed')
native=$((native - twin - $(count 'e2e.emulated-smoke.passed')))
echo "e2e: the 64-bit twin loader64.exe under wine64: $twin topics passed ($(names 'e2e.twin.*.passed'))"
if [ "$native" -gt 0 ]; then
  echo "e2e: the shipped loader.exe under Wine: $native topics passed"
fi
smoke=no
if [ -e "$results/e2e.emulated-smoke.passed" ]; then
  smoke=yes
  echo "e2e: the shipped loader.exe under emulation: the smoke passed"
fi
for f in "$results"/fidelity.*.passed; do
  [ -e "$f" ] || continue
  echo "fidelity: $(basename "$f" .passed) passed: $(head -1 "$f")"
done
for f in "$results"/*.skipped; do
  [ -e "$f" ] || continue
  name=$(basename "$f" .skipped)
  echo "${name%%.*}: $name skipped: $(head -1 "$f")"
done
if [ "$twin" -eq 0 ] && [ "$smoke" = no ]; then
  echo "e2e: FAILED: neither the twin's topics nor the emulated smoke ran, so no Windows test ran"
  exit 1
fi
