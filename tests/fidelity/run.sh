#!/usr/bin/env bash
# Random scenarios run both ways: in the simulated Windows and under Wine.
#
#   run.sh HOST-BUILD BIN-DIR [--count N | --sample N] [--seed S] [--only I]
#          [--view V] [--loader EXE] [--driver EXE] [--boxreader EXE]
#          [--setup32 EXE] [--setup64 EXE] [--jobs J]
#
# --count N runs the scenarios 0 to N - 1; --sample N runs N scenarios whose
# indices are drawn from the seed over every index a count can reach (a
# tenth each with 1 to 10 digits), as the bounded run of `make test` does.
#
# Views (--view):
#   32     the shipped loader on a 32-bit Windows (a WINEARCH=win32 prefix,
#          no WOW64);
#   wow64  the shipped loader under WOW64 in a 64-bit prefix;
#   twin   the 64-bit test twin of the loader (loader64.exe) in a 64-bit-only
#          prefix under wine64; it sees no WOW64, so the simulation is given
#          a 32-bit Windows, and both slots hold the 64-bit setup program;
#   both   (the default) COUNT scenarios on the twin when it is built, else
#          in view 32; and, where this machine runs 32-bit code, a tenth of
#          them (at least one) in view wow64.
# Each view runs its scenarios on code page 1252 (LC_ALL=C.UTF-8) and those on
# 932, 936, 949 and 950 (ja_JP, zh_CN, ko_KR and zh_TW.UTF-8) as a batch per
# code page: Wine takes its code page from the locale of the session.
# The loader, the driver, the debugger and the two slots' setup programs can
# be given, so other builds of them run the same way. The scenarios are shared
# out among J Wine prefixes run side by side (default: the number of
# processors), each with its own registry, so their settings never meet. Prints one line per
# difference with the command that reproduces it, and last
# "N scenarios, M differences".
#
#   run.sh HOST-BUILD BIN-DIR --code-pages
# compares instead how Wine and the simulated Windows convert each ANSI code
# page the simulated Windows has (`fidelity codepages`: 874, 932, 936, 949,
# 950, 1250 to 1258) between bytes and UTF-16, whole: codepage.c under wine64
# against `fidelity codepage`; one line per code page.
# Exit code: 0 no difference, 1 differences, 77 skipped (something missing).
# Under CTest the outcome and the views that ran are left for the summary of
# make test (record_result, tests/e2e/summary.sh).
. "$(dirname "$0")/../e2e/lib.sh"

HOST=$(cd "$1" 2>/dev/null && pwd) || skip "no host build folder $1"
BIN=$(cd "$2" 2>/dev/null && pwd) || skip "no bin folder $2"
shift 2
SELF=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
GIVEN=()  # the programs given, for running a scenario again
COUNT=60 INDICES=--count SEED=1 ONLY= VIEW=both JOBS=$(nproc 2>/dev/null || echo 1) CODE_PAGES=
LOADER= DRIVER= BOXREADER= SETUP32= SETUP64=
while [ $# -gt 0 ]; do
  case $1 in
    --count | --sample) COUNT=$2 INDICES=$1 ;;
    --seed) SEED=$2 ;;
    --only) ONLY=$2 ;;
    --view) VIEW=$2 ;;
    --loader) LOADER=$2; GIVEN+=("$1" "$2") ;;
    --driver) DRIVER=$2; GIVEN+=("$1" "$2") ;;
    --boxreader) BOXREADER=$2; GIVEN+=("$1" "$2") ;;
    --setup32) SETUP32=$2; GIVEN+=("$1" "$2") ;;
    --setup64) SETUP64=$2; GIVEN+=("$1" "$2") ;;
    --jobs) JOBS=$2 ;;
    --code-pages) CODE_PAGES=1; shift; continue ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
TWIN_LOADER=$BIN/../twin/loader64.exe

FIDELITY=$HOST/fidelity/fidelity
[ -f "$FIDELITY" ] || skip "$FIDELITY is not built"
command -v wine >/dev/null && command -v wineserver >/dev/null || skip "Wine is not installed"
WINE64=$(command -v /usr/lib/wine/wine64 wine64 wine | head -1)

BASE=$HOST/fidelity
LOGS=$BASE/logs
mkdir -p "$LOGS"
trap e2e_cleanup EXIT

# windows_path HOST-PATH: the same file through Wine's drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

TOTAL_SCENARIOS=0
TOTAL_DIFFERENCES=0
VIEWS_RUN=()  # each view that ran, with its scenarios, for the summary

# x86_32: how this machine runs 32-bit x86 code (native, emulated or none),
# as the project's detection says.
x86_32() { bash "$E2E_SCRIPTS/detect-32bit.sh" | head -1; }

# runs_32bit_code: true when this machine runs 32-bit x86 code natively (not
# under emulation, where one start takes more than a minute).
runs_32bit_code() { [ "$(x86_32)" = native ]; }
# Why the shipped loader's views (32, wow64) need that: a debugger gets no
# events under emulation.
NEEDS_32BIT="boxreader, a debugger, needs 32-bit code run natively (here: $(x86_32))"

# use_twin_prefix: a 64-bit-only prefix for the twin, made on first use.
use_twin_prefix() {
  if [ "$(x86_32)" = emulated ]; then
    # There wineboot runs Wine's 32-bit part of the set-up under qemu, for
    # minutes: the twin shares the e2e tests' kept prefix (run_view then uses
    # one shard), as the twin's e2e topics do.
    E2E_TIER=twin use_prefix 64
    return
  fi
  export WINEPREFIX=$WORK/prefix-twin WINEARCH=win64
  USED_PREFIXES+=("$WINEPREFIX")
  if [ ! -f "$WINEPREFIX/.e2e-ready" ]; then
    echo "making the 64-bit-only Wine prefix $WINEPREFIX (once)" >&2
    rm -rf "$WINEPREFIX"
    timeout 300 "$WINE64" wineboot -i </dev/null >"$LOGS/wineboot-twin.log" 2>&1 || { echo "wineboot failed"; exit 1; }
    timeout 120 wineserver -w
    touch "$WINEPREFIX/.e2e-ready"
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  C_DRIVE=$WINEPREFIX/drive_c
}

# locale_of CODE-PAGE: the locale whose Wine session has that ANSI code page;
# fails when it is not generated here.
locale_of() {
  local name
  case $1 in
    1252) name='C.utf-\?8' ;;
    932) name='ja_JP.utf-\?8' ;;
    936) name='zh_CN.utf-\?8' ;;
    949) name='ko_KR.utf-\?8' ;;
    950) name='zh_TW.utf-\?8' ;;
  esac
  name=$(locale -a 2>/dev/null | grep -ix "$name" | head -1)
  [ -n "$name" ] && echo "$name"
}

# run_view VIEW COUNT: prepares, runs under Wine and compares COUNT scenarios,
# shared out among JOBS prefixes (shard K takes the indices i with i mod
# JOBS = K), or the one --only names; one batch per code page.
run_view() {
  local cp before=$TOTAL_SCENARIOS
  for cp in 1252 932 936 949 950; do
    if ! LC_ALL=$(locale_of $cp); then
      echo "view $1: the scenarios on code page $cp are left out: no locale for it (scripts/setup.sh makes it)" >&2
      continue
    fi
    export LC_ALL
    run_batch "$@" $cp
  done
  VIEWS_RUN+=("$1 ($((TOTAL_SCENARIOS - before)) scenarios)")
}

# run_batch VIEW COUNT CODE-PAGE: the scenarios of run_view on one code page.
run_batch() {
  local view=$1 count=$2 cp=$3 wow=() wine=wine started k jobs=$JOBS
  local loader=${LOADER:-$BIN/loader.exe} driver=${DRIVER:-$BASE/driver32.exe}
  local boxreader=${BOXREADER:-$HOST/e2e/boxreader.exe}
  local setup32=${SETUP32:-$BASE/slotprobe32.exe} setup64=${SETUP64:-$BASE/slotprobe64.exe}
  case $view in
    32 | wow64)
      runs_32bit_code || skip "view $view: $NEEDS_32BIT"
      [ "$view" = wow64 ] && wow=(--wow64) ;;
    twin)
      loader=${LOADER:-$TWIN_LOADER}
      driver=${DRIVER:-$BASE/driver64.exe}
      boxreader=${BOXREADER:-$HOST/e2e/twin/boxreader.exe}
      setup32=${SETUP32:-$BASE/slotprobe64.exe}
      wine=$WINE64
      ;;
    *) echo "run.sh: the view is 32, wow64, twin or both" >&2; exit 2 ;;
  esac
  for f in "$loader" "$driver" "$boxreader" "$setup32" "$setup64"; do
    [ -f "$f" ] || skip "$f is not built"
  done
  [ -n "$ONLY" ] && jobs=1
  # Under emulation the twin's shards would share one kept prefix.
  [ "$view" = twin ] && [ "$(x86_32)" = emulated ] && jobs=1
  [ "$jobs" -gt "$count" ] && jobs=$count
  [ "$jobs" -ge 1 ] || jobs=1

  local prefixes=() drives=() dirs=() commons=()
  for ((k = 0; k < jobs; k++)); do
    WORK=$BASE/shard$k
    mkdir -p "$WORK"
    case $view in
      32) use_prefix 32 ;;
      wow64) use_prefix 64 ;;
      twin) use_twin_prefix ;;
    esac
    local dir=$WORK/$view-$cp
    local common=(--seed "$SEED" "$INDICES" "$count" --code-page "$cp" --stub "$loader" --setup32 "$setup32" --setup64 "$setup64"
      "${wow[@]}" --drive-c "$C_DRIVE" --work "$dir")
    if [ -n "$ONLY" ]; then common+=(--only "$ONLY"); else common+=(--shard "$k/$jobs"); fi
    rm -rf "$C_DRIVE/fid" "$C_DRIVE/fidctl" "$dir"
    mkdir -p "$dir"
    "$FIDELITY" prepare "${common[@]}" || exit 2
    prefixes+=("$WINEPREFIX") drives+=("$C_DRIVE") dirs+=("$dir")
    commons+=("$(printf '%q ' "${common[@]}")")
  done

  # A batch without scenarios (a code page the count did not reach) costs no
  # Wine session.
  if ! cat "${dirs[@]/%//scenarios.txt}" | grep -q .; then
    echo "view $view, code page $cp: no scenarios" >&2
    return
  fi
  started=$(date +%s)
  local pids=()
  for ((k = 0; k < jobs; k++)); do
    : >"${dirs[k]}/driver.log"
    grep -q . "${dirs[k]}/scenarios.txt" || continue
    # A fresh wineserver for this batch's locale.
    (export WINEPREFIX=${prefixes[k]}; wineserver -k >/dev/null 2>&1; wineserver -w; wineserver -p </dev/null >/dev/null 2>&1)
    WINEPREFIX=${prefixes[k]} timeout $((count * 30 + 120)) "$wine" "$driver" "$(windows_path "$boxreader")" \
      "$(windows_path "${dirs[k]}/scenarios.txt")" </dev/null >"${dirs[k]}/driver.log" 2>"${dirs[k]}/driver.err" &
    pids+=($!)
  done
  wait "${pids[@]}"
  echo "view $view, code page $cp: $(cat "${dirs[@]/%//driver.log}" | grep -c .) scenarios under Wine in $(($(date +%s) - started)) s, $jobs prefixes side by side" >&2

  local out last body= i again found
  for ((k = 0; k < jobs; k++)); do
    eval "local common=(${commons[k]})"
    out=$("$FIDELITY" compare "${common[@]}" --rerun "make fidelity VIEW=$view")
    body+=$(printf '%s\n' "$out" | sed '$d')$'\n'
    last=$(printf '%s\n' "$out" | tail -1)
    TOTAL_SCENARIOS=$((TOTAL_SCENARIOS + ${last%% scenarios*}))
    last=${last#*, }
    TOTAL_DIFFERENCES=$((TOTAL_DIFFERENCES + ${last%% differences*}))
  done
  # A scenario that differs runs once more, alone: now and then Wine fails to
  # start a process on a loaded machine. A difference that does not come back
  # is said so and not counted; one that does is counted.
  if [ -z "$ONLY" ]; then
    for i in $(printf '%s' "$body" | sed -n "s/^seed $SEED scenario \([0-9]*\):.*/\1/p" | sort -un); do
      again=$(E2E_RESULTS= bash "$SELF" "$HOST" "$BIN" --seed "$SEED" --count "$COUNT" --only "$i" --view "$view" "${GIVEN[@]}" \
        2>/dev/null </dev/null | tail -1)
      [ "$again" = "1 scenarios, 0 differences" ] || continue
      found=$(printf '%s' "$body" | grep -c "^seed $SEED scenario $i:")
      TOTAL_DIFFERENCES=$((TOTAL_DIFFERENCES - found))
      body=$(printf '%s' "$body" | awk -v s="seed $SEED scenario $i:" -v d="  # scenario $i:" '
        index($0, s) == 1 { next }
        index($0, d) == 1 { skip = 1; next }
        skip && index($0, "  # simulated:") == 1 { skip = 0; next }
        { skip = 0; print }')$'\n'
      echo "seed $SEED scenario $i (view $view): $found differences under Wine, none when it ran again alone: not counted" >&2
    done
  fi
  printf '%s' "$body" | grep . || true
}

# compare_code_pages: Wine's conversions of each code page against the
# simulation's, in one Wine session (an explicit code page needs no locale).
compare_code_pages() {
  local dumper=$BASE/codepage64.exe cp differ=0 lines pages=0
  [ -f "$dumper" ] || skip "$dumper is not built"
  WORK=$BASE/shard0
  mkdir -p "$WORK"
  use_twin_prefix
  for cp in $("$FIDELITY" codepages); do
    pages=$((pages + 1))
    timeout 300 "$WINE64" "$dumper" $cp </dev/null 2>"$LOGS/codepage-$cp.err" | tr -d '\r' >"$LOGS/codepage-$cp.wine"
    "$FIDELITY" codepage $cp >"$LOGS/codepage-$cp.simulated"
    lines=$(wc -l <"$LOGS/codepage-$cp.wine")
    if [ "$lines" -lt 60000 ]; then
      echo "code page $cp: Wine printed only $lines lines (see $LOGS/codepage-$cp.err)"
      differ=1
    elif ! diff -q "$LOGS/codepage-$cp.wine" "$LOGS/codepage-$cp.simulated" >/dev/null; then
      echo "code page $cp: $(diff "$LOGS/codepage-$cp.wine" "$LOGS/codepage-$cp.simulated" | grep -c '^<') of $lines conversions differ, first:"
      diff "$LOGS/codepage-$cp.wine" "$LOGS/codepage-$cp.simulated" | grep '^[<>]' | head -6 | sed 's/^</  Wine     /; s/^>/  simulated/'
      differ=1
    else
      echo "code page $cp: all $lines conversions agree"
    fi
  done
  if [ $differ = 0 ]; then record_result passed "$pages code pages under wine64"; else record_result failed "code pages differ"; fi
  exit $differ
}
[ -n "$CODE_PAGES" ] && compare_code_pages

case $VIEW in
  both)
    main=32
    if [ -f "${LOADER:-$TWIN_LOADER}" ] && [ -z "$LOADER" ]; then main=twin; fi
    if [ $main = 32 ] && ! runs_32bit_code; then skip "no twin built and no 32-bit code runs here"; fi
    run_view $main "$COUNT"
    if [ -z "$ONLY" ]; then
      if runs_32bit_code; then
        run_view wow64 $(((COUNT + 9) / 10))
      else
        echo "view wow64: left out: $NEEDS_32BIT" >&2
        VIEWS_RUN+=("wow64 left out: $NEEDS_32BIT")
      fi
    fi
    ;;
  *) run_view "$VIEW" "$COUNT" ;;
esac
echo "$TOTAL_SCENARIOS scenarios, $TOTAL_DIFFERENCES differences"
views=$(printf '%s; ' "${VIEWS_RUN[@]}")
if [ "$TOTAL_DIFFERENCES" -eq 0 ]; then record_result passed "views ${views%; }"; exit 0; fi
record_result failed "$TOTAL_DIFFERENCES differences"
exit 1
