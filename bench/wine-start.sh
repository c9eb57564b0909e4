#!/usr/bin/env bash
# Start-up times under Wine, as information: the median wall time of
# `wine PROGRAM` for a setup program that ends at once, padded with data to
# 1 MiB and to 32 MiB, started through the loader (a package holding it as
# Payload32) and started directly, each timed by hyperfine (Debian's
# package) over RUNS runs. The prefix is the bench's own, made once under
# WORK and warmed up; its wineserver is ended when this script ends.
# Usage: wine-start.sh LOADER BUILDER QUIT32 PADDING WORK RUNS RESULTS
set -euo pipefail
export LC_ALL=C
loader=$1 builder=$2 quit=$3 padding=$4 work=$5 runs=$6 results=$7

export WINEPREFIX=$work/prefix
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
unset WINEARCH DISPLAY WAYLAND_DISPLAY
mkdir -p "$work"
trap 'wineserver -k >/dev/null 2>&1 || true; timeout 20 wineserver -w >/dev/null 2>&1 || true' EXIT

if [ ! -f "$WINEPREFIX/.bench-ready" ]; then
  echo "making the bench's Wine prefix $WINEPREFIX (once, about 15 s)"
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || { tail -20 "$work/wineboot.log"; exit 1; }
  timeout 120 wineserver -w
  touch "$WINEPREFIX/.bench-ready"
fi
wineserver -p </dev/null >/dev/null 2>&1
files=$WINEPREFIX/drive_c/bench
mkdir -p "$files"

command -v hyperfine >/dev/null || { echo "bench: no hyperfine; run scripts/setup.sh" >&2; exit 1; }

# start FILE: one `wine C:\bench\FILE`, its output discarded.
start() { timeout 120 wine "C:\\bench\\$1" </dev/null >/dev/null 2>&1 || { echo "bench: wine $1 failed" >&2; return 1; }; }

sizes=(1MiB 32MiB)
declare -A bytes=([1MiB]=$((1 << 20)) [32MiB]=$((32 << 20)))
for size in "${sizes[@]}"; do
  program=$files/quit-$size.exe
  cp "$quit" "$program.new"
  head -c $((bytes[$size] - $(stat -c %s "$quit"))) "$padding" >>"$program.new"
  if ! cmp -s "$program.new" "$program"; then mv "$program.new" "$program"; else rm "$program.new"; fi
  package=$files/loader-$size.exe
  stamp=$(sha256sum "$loader" "$program" | cut -c1-64 | tr '\n' ' ')
  if [ ! -f "$package" ] || [ "$(cat "$package.stamp" 2>/dev/null)" != "$stamp" ]; then
    "$builder" build --stub "$loader" --setup32 "$program" --lzma-preset 6 --dictionary-size 8M \
      -o "$package" >"$work/package-$size.log" 2>&1 || { cat "$work/package-$size.log"; exit 1; }
    echo "$stamp" >"$package.stamp"
  fi
  # Warm-up, and proof that the loader started the program.
  for file in "quit-$size.exe" "loader-$size.exe"; do
    rm -f "$files/ran"
    BENCH_QUIT_MARK='C:\bench\ran' start "$file"
    [ -f "$files/ran" ] || { echo "bench: $file did not start the program" >&2; exit 1; }
  done
done

# figures NAME CSV: the median and the min..max, in milliseconds, of the runs
# of NAME in hyperfine's CSV (command,mean,stddev,median,user,system,min,max,
# in seconds).
figures() { awk -F, -v name="$1" '$1 == name { printf "%.1f %.1f..%.1f\n", $4 * 1000, $7 * 1000, $8 * 1000 }' "$2"; }
# wine_command FILE: the command hyperfine times.
wine_command() { printf "timeout 120 wine 'C:\\\\bench\\\\%s' </dev/null" "$1"; }
: >"$results"
for size in "${sizes[@]}"; do
  hyperfine --runs "$runs" --style basic --export-csv "$work/times-$size.csv" \
    -n directly "$(wine_command "quit-$size.exe")" -n "through the loader" "$(wine_command "loader-$size.exe")" \
    >"$work/hyperfine-$size.log" 2>&1 || { cat "$work/hyperfine-$size.log"; exit 1; }
  read -r direct direct_range < <(figures directly "$work/times-$size.csv")
  read -r through through_range < <(figures "through the loader" "$work/times-$size.csv")
  printf '%-6s through the loader %8.1f ms (%s), directly %8.1f ms (%s)\n' "$size" "$through" "$through_range" \
    "$direct" "$direct_range"
  printf 'wine_loader_ms_%s=%s\nwine_direct_ms_%s=%s\n' "$size" "$through" "$size" "$direct" >>"$results"
done
