#!/usr/bin/env bash
# Random scenarios run both ways: in the simulated Windows and under Wine.
#
#   run.sh HOST-BUILD BIN-DIR [--count N] [--seed S] [--only I] [--view V]
#          [--loader EXE] [--driver EXE] [--boxreader EXE]
#          [--setup32 EXE] [--setup64 EXE]
#
# Views (--view): "32", the loader on a 32-bit Windows (a WINEARCH=win32
# prefix: no WOW64); "wow64", the loader under WOW64 in a 64-bit prefix;
# "both" (the default), COUNT scenarios in the first and a tenth of them
# (at least one) in the second. The loader, the driver, the debugger and the
# two slots' setup programs are parameters, so other builds of them can be
# run the same way. Prints one line per difference with the command that
# reproduces it, and last "N scenarios, M differences".
# Exit code: 0 no difference, 1 differences, 77 skipped (something missing).
. "$(dirname "$0")/../e2e/lib.sh"

HOST=$(cd "$1" 2>/dev/null && pwd) || skip "no host build folder $1"
BIN=$(cd "$2" 2>/dev/null && pwd) || skip "no bin folder $2"
shift 2
COUNT=60 SEED=1 ONLY= VIEW=both
LOADER=$BIN/loader.exe
DRIVER=$HOST/fidelity/driver32.exe
BOXREADER=$HOST/e2e/boxreader.exe
SETUP32=$HOST/fidelity/slotprobe32.exe
SETUP64=$HOST/fidelity/slotprobe64.exe
while [ $# -gt 0 ]; do
  case $1 in
    --count) COUNT=$2 ;;
    --seed) SEED=$2 ;;
    --only) ONLY=$2 ;;
    --view) VIEW=$2 ;;
    --loader) LOADER=$2 ;;
    --driver) DRIVER=$2 ;;
    --boxreader) BOXREADER=$2 ;;
    --setup32) SETUP32=$2 ;;
    --setup64) SETUP64=$2 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done

FIDELITY=$HOST/fidelity/fidelity
for f in "$FIDELITY" "$LOADER" "$DRIVER" "$BOXREADER" "$SETUP32" "$SETUP64"; do
  [ -f "$f" ] || skip "$f is not built"
done
command -v wine >/dev/null && command -v wineserver >/dev/null || skip "Wine is not installed"

WORK=$HOST/fidelity
LOGS=$WORK/logs
mkdir -p "$LOGS"
trap e2e_cleanup EXIT

# windows_path HOST-PATH: the same file through Wine's drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

TOTAL_SCENARIOS=0
TOTAL_DIFFERENCES=0

# run_view VIEW COUNT: prepares, runs under Wine and compares COUNT scenarios.
run_view() {
  local view=$1 count=$2 wow=() out started
  case $view in
    32) use_prefix 32 ;;
    wow64) use_prefix 64; wow=(--wow64) ;;
    *) echo "run.sh: the view is 32, wow64 or both" >&2; exit 2 ;;
  esac
  local dir=$WORK/$view
  local common=(--seed "$SEED" --count "$count" --stub "$LOADER" --setup32 "$SETUP32" --setup64 "$SETUP64"
    "${wow[@]}" --drive-c "$C_DRIVE" --work "$dir")
  [ -n "$ONLY" ] && common+=(--only "$ONLY")
  rm -rf "$C_DRIVE/fid" "$C_DRIVE/fidctl" "$dir"
  mkdir -p "$dir"
  "$FIDELITY" prepare "${common[@]}" || exit 2
  started=$(date +%s)
  timeout $((count * 30 + 120)) wine "$DRIVER" "$(windows_path "$BOXREADER")" "$(windows_path "$dir/scenarios.txt")" \
    </dev/null >"$dir/driver.log" 2>"$dir/driver.err"
  echo "view $view: $(grep -c . "$dir/driver.log") scenarios under Wine in $(($(date +%s) - started)) s" >&2
  out=$("$FIDELITY" compare "${common[@]}" --rerun "make fidelity VIEW=$view")
  printf '%s\n' "$out" | sed '$d'
  local last
  last=$(printf '%s\n' "$out" | tail -1)
  TOTAL_SCENARIOS=$((TOTAL_SCENARIOS + ${last%% scenarios*}))
  last=${last#*, }
  TOTAL_DIFFERENCES=$((TOTAL_DIFFERENCES + ${last%% differences*}))
}

case $VIEW in
  both)
    run_view 32 "$COUNT"
    if [ -z "$ONLY" ]; then run_view wow64 $(((COUNT + 9) / 10)); fi
    ;;
  *) run_view "$VIEW" "$COUNT" ;;
esac
echo "$TOTAL_SCENARIOS scenarios, $TOTAL_DIFFERENCES differences"
[ "$TOTAL_DIFFERENCES" -eq 0 ]
