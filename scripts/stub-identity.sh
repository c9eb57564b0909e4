#!/usr/bin/env bash
# Prints the stub identity of a loader image: "sha256:" and the SHA-256 of
# its first LENGTH bytes (the whole file when not given) with the locator at
# 128..151, the PE checksum and the certificate-table entry counted as zero,
# the bytes that building a package and signing it change. It is what
# `package-builder inspect` prints as "Identity" for a package built on this
# loader.exe, signed or not. Written with coreutils alone, so that it also
# runs in a minimal Debian.
#
#   scripts/stub-identity.sh FILE [LENGTH]
set -euo pipefail

file=${1:?usage: stub-identity.sh FILE [LENGTH]}
length=${2:-$(stat -c %s "$file")}

# u32 OFFSET / u16 OFFSET: a little-endian number at OFFSET of the file.
u32() { od -An -tu4 -j "$1" -N4 --endian=little "$file" | tr -d ' '; }
u16() { od -An -tu2 -j "$1" -N2 --endian=little "$file" | tr -d ' '; }

copy=$(mktemp)
trap 'rm -f "$copy"' EXIT
head -c "$length" "$file" >"$copy"
[ "$(stat -c %s "$copy")" = "$length" ] || { echo "stub-identity: $file is shorter than $length bytes" >&2; exit 1; }

zero() {  # zero OFFSET COUNT, as far as the copy reaches
  local count=$(($1 + $2 > length ? length - $1 : $2))
  [ "$count" -gt 0 ] || return 0
  head -c "$count" /dev/zero | dd of="$copy" bs=1 seek="$1" conv=notrunc status=none
}

# The PE fields are looked for in the first 4096 bytes.
head_size=$((length < 4096 ? length : 4096))
zero 128 24
if [ "$head_size" -ge 64 ]; then
  pe=$(u32 60)
  optional=$((pe + 24))
  if [ $((optional + 2)) -le "$head_size" ] && [ "$(od -An -tx1 -j "$pe" -N4 "$file" | tr -d ' ')" = 50450000 ]; then
    magic=$(u16 "$optional")
    if [ "$magic" = 267 ] || [ "$magic" = 523 ]; then  # PE32 (0x10B) or PE32+ (0x20B)
      zero $((optional + 64)) 4
      directories=$((optional + (magic == 523 ? 112 : 96)))
      if [ "$directories" -le "$head_size" ] && [ "$(u32 $((directories - 4)))" -gt 4 ]; then
        zero $((directories + 32)) 8
      fi
    fi
  fi
fi
printf 'sha256:%s\n' "$(sha256sum <"$copy" | cut -d' ' -f1)"
