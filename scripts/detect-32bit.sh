#!/usr/bin/env bash
# Says how this machine runs 32-bit x86 Linux programs, which Wine needs for
# every 32-bit Windows program (the shipped loader.exe among them):
#   emulated  an i386 handler of binfmt_misc (qemu-user) runs them
#   native    the kernel runs them itself
#   none      neither: 32-bit Wine cannot start here
# The first line of output is the word; with --say a sentence follows.
# LOADER_X86_32=native|emulated|none forces the answer (to try the other
# roads of the harness on any machine).
set -u

say=
[ "${1:-}" = --say ] && say=1

detect() {
  case ${LOADER_X86_32:-} in
    native | emulated | none) echo "$LOADER_X86_32"; return ;;
    '') ;;
    *) echo "detect-32bit: LOADER_X86_32 must be native, emulated or none" >&2 ;;
  esac
  # A registered, enabled i386 handler takes every 32-bit program, even on a
  # kernel that could run it itself.
  local handler=/proc/sys/fs/binfmt_misc/qemu-i386
  if [ -r "$handler" ] && head -1 "$handler" | grep -qx enabled; then
    echo emulated
    return
  fi
  # A 96-byte static i386 program of our own: exit(42) through int 0x80.
  local program
  program=$(mktemp "${TMPDIR:-/tmp}/x86-32-probe.XXXXXX") || { echo none; return; }
  printf '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' >"$program"
  chmod +x "$program"
  "$program" 2>/dev/null
  local rc=$?
  rm -f "$program"
  if [ "$rc" = 42 ]; then echo native; else echo none; fi
}

kind=$(detect)
echo "$kind"
if [ -n "$say" ]; then
  case $kind in
    native) echo "this machine runs 32-bit x86 code natively: the Wine tests run the shipped loader.exe and its 64-bit twin" ;;
    emulated) echo "this machine runs 32-bit x86 code only under emulation (qemu-i386): the Wine tests run on the 64-bit twin, and a smoke of the shipped loader.exe runs emulated" ;;
    none) echo "this machine runs no 32-bit x86 code and has no emulation for it: the Wine tests run on the 64-bit twin only (scripts/setup.sh sets up the emulation as root)" ;;
  esac
fi
