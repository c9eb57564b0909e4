#!/usr/bin/env bash
# Where the start of a 32-bit Windows program goes where the kernel runs
# 32-bit code only under emulation (qemu-i386): the wall time of one start of
# quit32.exe (ends at once) under several settings, and a timeline of the DLLs
# it loads. For the notes of the emulated tier; not part of make bench.
#   bench/emulated-start.sh [BUILD-DIR]   (after make build; runs in the WOW64
#                                          prefix of the emulated tests)
# Each start takes a minute or more: the whole run takes some minutes.
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
source "$top/scripts/wine-tiers.sh"
quit=$build/host/bench/quit32.exe
[ -f "$quit" ] || { echo "no $quit: make build first"; exit 1; }
echo "32-bit x86 code: $(bash "$top/scripts/detect-32bit.sh" | head -1)"
wine64_first "$build/bench/wine64-shims" || { echo "wine64 is missing"; exit 1; }
export WINEPREFIX
WINEPREFIX=$(emulated_prefix_dir)
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY WINEARCH
work=$build/bench/emulated
mkdir -p "$work"
if [ ! -f "$WINEPREFIX/.e2e-ready" ]; then
  echo "making the WOW64 prefix $WINEPREFIX"
  begin=$(date +%s.%N)
  WINEDEBUG=-all wineboot -i </dev/null >"$work/wineboot.log" 2>&1
  WINEDEBUG=-all wineserver -w
  touch "$WINEPREFIX/.e2e-ready"
  awk -v a="$begin" -v b="$(date +%s.%N)" 'BEGIN { printf "prefix made in %.0f s\n", b - a }'
fi
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineserver -p </dev/null >/dev/null 2>&1

# cpu_ticks PATTERN: the CPU time (user + system, in clock ticks) of every
# running process whose command line holds PATTERN, as "pid ticks" lines.
cpu_ticks() {
  local stat cmdline
  for stat in /proc/[0-9]*/stat; do
    cmdline=$(tr '\0' ' ' 2>/dev/null <"${stat%/stat}/cmdline") || continue
    case $cmdline in *"$1"*) ;; *) continue ;; esac
    # Fields 14 and 15 after the command name in parentheses.
    sed 's/^.*) //' "$stat" 2>/dev/null | awk -v p="${stat//[^0-9]/}" '{ print p, $12 + $13 }'
  done
}

# start ID LABEL [ENV...]: one start of quit32.exe with ENV: its wall time and
# the CPU time of its processes (qemu and the 32-bit Wine run in one; Wine
# starts it detached, so the time is sampled from /proc while it runs), which
# other load on the machine does not change. Wine's log in $work/ID.log.
start() {
  local id=$1 label=$2 begin pid
  shift 2
  begin=$(date +%s.%N)
  env "$@" wine "$quit" </dev/null >/dev/null 2>"$work/$id.log" &
  pid=$!
  : >"$work/$id.cpu"
  while kill -0 "$pid" 2>/dev/null; do
    cpu_ticks quit32.exe >>"$work/$id.cpu"
    sleep 0.5
  done
  wait "$pid" || true
  awk -v a="$begin" -v b="$(date +%s.%N)" -v hz="$(getconf CLK_TCK)" -v label="$label" '
    { if ($2 > max[$1]) max[$1] = $2 }
    END { for (p in max) cpu += max[p]; printf "%-58s wall %6.1f s, cpu %6.1f s\n", label, b - a, cpu / hz }' \
    "$work/$id.cpu"
}
reg() { wine reg "$@" </dev/null >/dev/null 2>&1 || true; }

start default "quit32.exe, Debian's default channels (fixme-all)" WINEDEBUG=fixme-all
start quiet "quit32.exe, every channel off (-all)" WINEDEBUG=-all
reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f
start nullgraphics "quit32.exe, -all, graphics driver null (no X11 libraries)" WINEDEBUG=-all
reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f
start timeline "quit32.exe, with a timeline of what it loads" WINEDEBUG=+timestamp,+loaddll
echo "timeline of that start (Wine's clock in seconds, what was loaded):"
grep -a 'Loaded' "$work/timeline.log" | sed 's/^\([0-9.]*\):.*Loaded L"\([^"]*\)".*$/  \1 \2/' | head -60

# Where the CPU time goes, by program: perf samples one start (every process
# it forks is followed), when perf is installed.
if command -v perf >/dev/null; then
  echo "perf, one start of quit32.exe, share of the samples by program (top 5):"
  WINEDEBUG=-all perf record -q -o "$work/perf.data" -- wine "$quit" </dev/null >/dev/null 2>&1 || true
  perf report -i "$work/perf.data" --sort dso --stdio 2>/dev/null | grep '%' | head -5
fi
