#!/usr/bin/env bash
# What package-builder's defaults give a package author, measured in one run
# against references taken in the same run:
#   - the download: a package of setup64.bin built with the defaults against
#     raw LZMA1 from xz at the same settings (preset 6) and at xz's best
#     (preset 9e, 64 MiB dictionary), against a package built with
#     --smallest, and against a 7-Zip archive of the program (7zz a -mx=9);
#     sizes do not depend on the machine's load
#   - the build's wall time for both payloads (setup32.bin and setup64.bin,
#     compressed on two threads) against setup64.bin alone, each the median
#     of RUNS builds timed by hyperfine; this one depends on the load, which
#     is printed beside it
# Usage: bench/compression.sh BIN-DIR INPUTS-DIR RUNS RESULTS-FILE
# make bench runs it with the inputs it made (build/bench/inputs); to take
# the figures again alone, on a quiet machine:
#   bash bench/compression.sh build/bin build/bench/inputs 3 /tmp/compression.txt
set -euo pipefail
export LC_ALL=C
bin=$1 inputs=$2 runs=$3 results=$4

loader=$bin/loader.exe
builder=$bin/package-builder
program=$inputs/setup64.bin
for f in "$loader" "$builder" "$program" "$inputs/setup32.bin"; do
  [ -e "$f" ] || { echo "bench: $f is missing; run make bench" >&2; exit 1; }
done
for tool in xz 7zz hyperfine; do
  command -v "$tool" >/dev/null || { echo "bench: no $tool; run scripts/setup.sh" >&2; exit 1; }
done
work=$inputs/compression
rm -rf "$work"
mkdir -p "$work"
: >"$results"
result() { printf '%s=%s\n' "$1" "$2" >>"$results"; }

# The inputs are Wine's files one after another, not programs Windows starts.
build_command() { printf '%q build --stub %q --no-program-check' "$builder" "$loader"; printf ' %q' "$@"; }
alone=$(build_command --setup64 "$program" -o "$work/alone.exe")
both=$(build_command --setup32 "$inputs/setup32.bin" --setup64 "$program" -o "$work/both.exe")

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 minutes) on $(nproc) CPUs"
result compression_load_before "$(cut -d' ' -f1 /proc/loadavg)"
echo "timing the build, $runs runs each: setup64.bin alone, then both payloads (hyperfine)"
hyperfine --runs "$runs" --style basic --export-csv "$work/times.csv" -n alone "$alone" -n both "$both" \
  >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log"; exit 1; }
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
result compression_load_after "$(cut -d' ' -f1 /proc/loadavg)"
# seconds NAME: the median and the min..max of NAME's runs (hyperfine's CSV:
# command,mean,stddev,median,user,system,min,max).
seconds() { awk -F, -v name="$1" '$1 == name { printf "%.2f %.2f..%.2f\n", $4, $7, $8 }' "$work/times.csv"; }
read -r t_alone range_alone < <(seconds alone)
read -r t_both range_both < <(seconds both)
printf 'setup64.bin alone: %s s (%s); both payloads: %s s (%s)\n' "$t_alone" "$range_alone" "$t_both" "$range_both"
result build_alone_s "$t_alone"
result build_both_s "$t_both"
# The CPU time (user and system, mean of the runs) hardly depends on the
# load: both against alone says what work the second payload and the threads add.
cpu() { awk -F, -v name="$1" '$1 == name { printf "%.2f\n", $5 + $6 }' "$work/times.csv"; }
result build_alone_cpu_s "$(cpu alone)"
result build_both_cpu_s "$(cpu both)"

echo "building with --smallest (preset 9e, a window of the whole program)"
"$builder" build --stub "$loader" --no-program-check --setup64 "$program" --smallest -o "$work/smallest.exe" \
  >"$work/smallest.log" 2>&1 || { cat "$work/smallest.log"; exit 1; }

echo "the references: xz raw LZMA1 at preset 6 and at 9e with 64 MiB, 7zz a -mx=9"
xz --format=raw --lzma1=preset=6 -c "$program" >"$work/xz-6.lzma"
xz --format=raw --lzma1=preset=9e,dict=64MiB -c "$program" >"$work/xz-9e.lzma"
7zz a -mx=9 -bd -bso0 -bsp0 "$work/program.7z" "$program" >/dev/null

size() { stat -c %s "$1"; }
result size_program "$(size "$program")"
result size_package_defaults "$(size "$work/alone.exe")"
result size_package_smallest "$(size "$work/smallest.exe")"
result size_package_stub "$(size "$loader")"
result size_xz_preset6 "$(size "$work/xz-6.lzma")"
result size_xz_best "$(size "$work/xz-9e.lzma")"
result size_7zz_mx9 "$(size "$work/program.7z")"
# dictionary PACKAGE: the window its header states, which the loader allocates.
dictionary() { "$builder" inspect --json "$1" | sed -n 's/^    "dictionarySize": \([0-9]*\),$/\1/p'; }
result dictionary_defaults "$(dictionary "$work/alone.exe")"
result dictionary_smallest "$(dictionary "$work/smallest.exe")"
grep -E '^(size|dictionary)_' "$results" | sed 's/=/: /'
