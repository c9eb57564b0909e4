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

# start ID LABEL [ENV...]: one start of quit32.exe with ENV: its wall time
# and the CPU time of the program itself (qemu and the 32-bit Wine in one
# process; the wineserver not counted), which other load on the machine does
# not change. Wine's log in $work/ID.log.
start() {
  local id=$1 label=$2 TIMEFORMAT
  shift 2
  TIMEFORMAT="wall %1R s, cpu %1U s user + %1S s system"
  printf '%-58s ' "$label"
  { time env "$@" wine "$quit" </dev/null >/dev/null 2>"$work/$id.log"; } 2>&1 || true
}
reg() { wine reg "$@" </dev/null >/dev/null 2>&1 || true; }

TIMEFORMAT="wall %1R s, cpu %1U s user + %1S s system"
printf '%-58s ' "reg.exe, a 64-bit program (no emulation), for scale"
time WINEDEBUG=-all reg query 'HKCU\Software\Wine' 2>&1
start default "quit32.exe, Debian's default channels (fixme-all)" WINEDEBUG=fixme-all
start quiet "quit32.exe, every channel off (-all)" WINEDEBUG=-all
reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d 'user32.MessageBoxA;kernel32.CreateProcessA' /f
start relay "quit32.exe, -all, relay of MessageBoxA and CreateProcessA only" WINEDEBUG=-all,+relay
reg delete 'HKCU\Software\Wine\Debug' /v RelayInclude /f
reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f
start nullgraphics "quit32.exe, -all, graphics driver null (no X11 libraries)" WINEDEBUG=-all
reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f
start timeline "quit32.exe, with a timeline of what it loads" WINEDEBUG=+timestamp,+loaddll
echo "timeline of that start (Wine's clock in seconds, what was loaded):"
grep -a 'Loaded' "$work/timeline.log" | sed 's/^\([0-9.]*\):.*Loaded L"\([^"]*\)".*$/  \1 \2/' | head -60
