#!/usr/bin/env bash
# Runs the fuzz targets for a given time from their seed corpus and the
# corpus kept in the build folder, then prints the figures of each:
# executions, corpus size, findings. The whole-run target gets SECONDS; the
# package reader (the setup program's side: sdk/ and the example's archive
# reader) READER-SECONDS, by default a sixth of SECONDS and at least 10.
# Exit code 1 when libFuzzer kept a finding (a crash, a judged bad end, a
# time-out, a leak, memory beyond the limit).
#   run-fuzz.sh FUZZ-BUILD-DIR SECONDS [JOBS [READER-SECONDS]]
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
jobs=${3:-1}
reader_seconds=${4:-$((seconds / 6 > 10 ? seconds / 6 : 10))}
findings=$build/findings
mkdir -p "$findings"
status=0

# fuzz_target NAME BINARY SECONDS CORPUS SEEDS [OPTIONS...]: one target's run
# and its figures; its log is BUILD/NAME.log.
fuzz_target() {
  local name=$1 binary=$2 time=$3 corpus=$4 seeds=$5
  shift 5
  local log=$build/$name.log before after runs size rc
  mkdir -p "$corpus"
  before=$(find "$findings" -type f | wc -l)
  local options=(-max_total_time="$time" -print_final_stats=1 -artifact_prefix="$findings/" "$@")
  echo "fuzz $name: ${time}s, $jobs job(s), corpus $corpus (log $log)"
  if [ "$jobs" -gt 1 ]; then
    "$binary" "${options[@]}" -fork="$jobs" -ignore_crashes=1 "$corpus" "$seeds" >"$log" 2>&1
  else
    "$binary" "${options[@]}" "$corpus" "$seeds" >"$log" 2>&1
  fi
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$runs" ] || runs=$(grep -Eo '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  size=$(find "$corpus" -type f | wc -l)
  after=$(find "$findings" -type f | wc -l)
  echo "fuzz $name: ${runs:-?} executions, corpus $size inputs, $((after - before)) new finding(s), libFuzzer exit code $rc"
  if [ "$after" -gt "$before" ] || [ "$rc" -ne 0 ]; then
    grep -E 'FINDING|ERROR|SUMMARY|Test unit written' "$log" | head -20
    status=1
  fi
}

# One run of the loader takes well under a millisecond; ten seconds is a hang.
# ASan's own malloc limit stands above the simulated heap's 64 MiB.
fuzz_target whole-run "$build/whole-run-fuzz" "$seconds" "$build/corpus" "$build/seeds" \
  -timeout=10 -rss_limit_mb=3072 -malloc_limit_mb=1024 -max_len=262144 -dict="$(dirname "$0")/whole-run.dict"
# A package up to 256 KiB read in memory; archives walked entry by entry.
fuzz_target package-reader "$build/package-reader-fuzz" "$reader_seconds" "$build/reader-corpus" \
  "$build/reader-seeds" -timeout=10 -rss_limit_mb=2048 -max_len=262144
exit "$status"
