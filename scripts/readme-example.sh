#!/usr/bin/env bash
# Runs the README's worked example against a build and compares every output
# block with what the commands print now; with --update it writes the
# outputs into README.md instead. Run --update after anything that moves the
# example's figures (the stub, the probes, the package format, a new inspect
# line).
#
#   scripts/readme-example.sh [--update] BIN-DIR HOST-BUILD-DIR
#
# A block whose first line starts with "$ " is a shell session: each command
# (continued over lines as the shell continues it) runs with bash in a scratch
# folder where build/bin and build/host are the given folders and scripts/ is
# this one; the lines after it, up to the next "$ " or the block's end, are
# its expected output (stdout and stderr). Commands starting with "make" are
# not run. Figures outside what the commands print follow the run: every
# "package-builder: wrote ExampleSetup.exe" line (the Windows builder writes
# the same bytes), and the built loader.exe's stub identity ("sha256:...";
# on a line that names the code identity, its code identity), SHA-256
# ("SHA-256 ...") and size ("loader.exe N bytes") wherever they are shown.
# Exit code 0 when all agree, 1 otherwise, 77 when the build or a tool the
# example uses is missing.
set -uo pipefail

update=no
[ "${1:-}" = --update ] && { update=yes; shift; }
bin=$(cd "${1:?usage: readme-example.sh [--update] BIN-DIR HOST-BUILD-DIR}" 2>/dev/null && pwd) || bin=
host=$(cd "${2:?usage: readme-example.sh [--update] BIN-DIR HOST-BUILD-DIR}" 2>/dev/null && pwd) || host=
top=$(cd "$(dirname "$0")/.." && pwd)
readme="$top/README.md"

skip() { echo "skipped: $*"; exit 77; }
for file in "$bin/loader.exe" "$bin/package-builder" "$bin/loader-simulator" "$host/e2e/probe32.exe" "$host/e2e/probe64.exe" \
  "$host/tests/make-test-icon"; do
  [ -f "$file" ] || skip "$file has not been built"
done
for tool in openssl osslsigncode perl; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/build"
ln -s "$bin" "$scratch/build/bin"
ln -s "$host" "$scratch/build/host"
ln -s "$top/scripts" "$scratch/scripts"

mapfile -t lines <"$readme"
out=()          # the README as it should be
from_run=()     # 1 for the lines of out that a command printed just now
differences=0
wrote_line=

for ((i = 0; i < ${#lines[@]}; )); do
  line=${lines[i]}
  out+=("$line")
  ((i++))
  [[ $line == '```'* && $i -lt ${#lines[@]} && ${lines[i]} == '$ '* ]] || continue
  # A shell session, up to the closing fence.
  while ((i < ${#lines[@]})) && [[ ${lines[i]} != '```'* ]]; do
    command=${lines[i]#\$ }
    out+=("${lines[i]}")
    ((i++))
    while { [[ $command == *\\ ]] || ! bash -n -c "$command" 2>/dev/null; } &&
      ((i < ${#lines[@]})) && [[ ${lines[i]} != '```'* ]]; do
      command+=$'\n'${lines[i]}
      out+=("${lines[i]}")
      ((i++))
    done
    expected=()
    while ((i < ${#lines[@]})) && [[ ${lines[i]} != '```'* && ${lines[i]} != '$ '* ]]; do
      expected+=("${lines[i]}")
      ((i++))
    done
    # Blank lines before the next command separate; they are no output.
    gap=0
    while ((${#expected[@]} > 0)) && [ -z "${expected[-1]}" ]; do unset 'expected[-1]'; ((gap++)); done
    if [[ $command == make* ]]; then
      out+=("${expected[@]}")
    else
      actual=$(cd "$scratch" && bash -c "$command" 2>&1)
      mapfile -t got <<<"$actual"
      [ -n "$actual" ] || got=()
      if [ "$(printf '%s\n' "${expected[@]}")" != "$(printf '%s\n' "${got[@]}")" ]; then
        ((differences++))
        echo "README.md: the output of \$ ${command%%$'\n'*} differs:"
        diff <(printf '%s\n' "${expected[@]}") <(printf '%s\n' "${got[@]}") | sed 's/^/  /'
      fi
      for ((k = 0; k < ${#got[@]}; k++)); do from_run[${#out[@]} + k]=1; done
      out+=("${got[@]}")
      for g in "${got[@]}"; do [[ $g == 'package-builder: wrote ExampleSetup.exe:'* ]] && wrote_line=$g; done
    fi
    for ((; gap > 0; gap--)); do out+=(""); done
  done
done

# The figures outside the shell sessions.
identity=$(bash "$top/scripts/stub-identity.sh" "$bin/loader.exe")
code_identity=$("$bin/package-builder" inspect "$bin/loader.exe" 2>/dev/null | sed -n 's/^  Code identity *//p')
plain=$(sha256sum <"$bin/loader.exe" | cut -d' ' -f1)
size=$(stat -c %s "$bin/loader.exe")
for j in "${!out[@]}"; do
  [ -n "${from_run[j]:-}" ] && continue  # printed by this build already
  new=${out[j]}
  if [ -n "$wrote_line" ] && [[ $new == 'package-builder: wrote ExampleSetup.exe:'* ]]; then new=$wrote_line; fi
  this_identity=$identity
  [[ $new == *[Cc]ode\ identity* ]] && this_identity=$code_identity
  new=$(sed -E -e "s/sha256:[0-9a-f]{64}/$this_identity/g" -e "s/SHA-256 [0-9a-f]{64}/SHA-256 $plain/g" \
    -e "s/loader\.exe [0-9]+ bytes/loader.exe $size bytes/g" <<<"$new")
  if [ "$new" != "${out[j]}" ]; then
    ((differences++))
    printf 'README.md line %d differs:\n  - %s\n  + %s\n' $((j + 1)) "${out[j]}" "$new"
    out[j]=$new
  fi
done

if [ "$update" = yes ]; then
  printf '%s\n' "${out[@]}" >"$readme"
  echo "README.md: $differences place(s) brought up to date"
  exit 0
fi
if [ "$differences" -gt 0 ]; then
  echo "README.md: $differences place(s) differ from a fresh run; scripts/readme-example.sh --update BIN-DIR HOST-BUILD-DIR brings them up to date"
  exit 1
fi
echo "README.md: every output of the worked example is what the build prints"
