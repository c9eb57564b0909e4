#!/usr/bin/env bash
# The tools as a release installs them: the version they print, the
# loader.exe they take when no --stub is given (beside the program, then
# ../share/setup-loader/ from its folder, in that order; none: one line
# naming both places, nothing written), and the release that --version and
# inspect name for a stub. And release/stubs.txt's line of this version is
# the stub this tree builds, so inspect names it.
#   cli.sh BIN-DIR SOURCE-DIR; exit 77 (skipped) when loader.exe is not built.
set -uo pipefail
bin=$1 top=$2
[ -f "$bin/loader.exe" ] || { echo "skipped: no loader.exe in $bin (make stub)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"

version=$("$bin/package-builder" --version | sed -n '1s/^package-builder //p')
identity=$(bash "$top/scripts/stub-identity.sh" "$bin/loader.exe")
code=$("$bin/package-builder" inspect "$bin/loader.exe" 2>/dev/null | sed -n 's/^  Code identity *//p')
check "package-builder --version: the project's version" "$version" \
  "$(sed -n 's/^project(setup_loader VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")"
check "release/stubs.txt gives this tree's loader.exe for $version (else write the line expected)" \
  "$(grep "^$version " "$top/release/stubs.txt")" "$version $identity $code"

# A loader.exe of no release: one byte of its DOS stub text changed.
cp "$bin/loader.exe" "$work/other.exe"
printf 'x' | dd of="$work/other.exe" bs=1 seek=100 conv=notrunc status=none
other=$(bash "$top/scripts/stub-identity.sh" "$work/other.exe")
printf 'Not a program.\r\n' >"$work/setup.txt"

# LAYOUT  BESIDE  SHARE: where a loader.exe lies (real, other or -), relative
# to the tools in LAYOUT/bin; the first that has one is the default.
while read -r layout beside share; do
  root="$work/$layout"
  mkdir -p "$root/bin" "$root/share/setup-loader"
  cp "$bin/package-builder" "$bin/loader-simulator" "$root/bin/"
  place() { [ "$1" = real ] && cp "$bin/loader.exe" "$2"; [ "$1" = other ] && cp "$work/other.exe" "$2"; true; }
  place "$beside" "$root/bin/loader.exe"
  place "$share" "$root/share/setup-loader/loader.exe"
  used=$beside found="$root/bin/loader.exe"
  [ "$beside" = - ] && used=$share found="$root/share/setup-loader/loader.exe"
  case $used in
    real) expect_identity=$identity release=$version
          stub_line="  $identity, the loader.exe of release $version" ;;
    other) expect_identity=$other release=
           stub_line="  $other, not the loader.exe of a release known here ($version)" ;;
    -) found= ;;
  esac
  for tool in package-builder loader-simulator; do
    if [ -n "$found" ]; then
      check "$layout: $tool --version" "$("$root/bin/$tool" --version)" \
        "$tool $version"$'\n'"Default stub: $found"$'\n'"$stub_line"
    else
      check "$layout: $tool --version" "$("$root/bin/$tool" --version)" \
        "$tool $version"$'\n'"Default stub: none (no loader.exe at $root/bin/loader.exe or $root/share/setup-loader/loader.exe)"
    fi
  done
  "$root/bin/package-builder" build --setup32 "$work/setup.txt" --no-program-check -o "$root/out.exe" \
    >"$work/out" 2>"$work/err"
  rc=$?
  if [ -z "$found" ]; then
    check "$layout: build without --stub fails" "$rc" 1
    check "$layout: one line naming both places" "$(cat "$work/err")" \
      "package-builder: error: no --stub given, and no loader.exe at $root/bin/loader.exe or $root/share/setup-loader/loader.exe"
    check "$layout: nothing written" "$(ls "$root")" "bin"$'\n'"share"
    continue
  fi
  check "$layout: build without --stub exits 0" "$rc" 0
  "$root/bin/package-builder" inspect "$root/out.exe" >"$work/inspect" 2>/dev/null
  check "$layout: inspect, the stub taken" "$(grep '^  Identity \|^  Release ' "$work/inspect")" \
    "  Identity           $expect_identity"$'\n'"  Release            ${release:-unknown (not the loader.exe of a release this package-builder knows: $version)}"
  "$root/bin/package-builder" inspect --json "$root/out.exe" >"$work/json" 2>/dev/null
  check "$layout: inspect --json, stubRelease" "$(grep -o '"stubRelease": *[^,}]*' "$work/json" | tr -d ' \n')" \
    "\"stubRelease\":$([ -n "$release" ] && echo "\"$release\"" || echo null)"
done <<'EOF'
zip    real  -
deb    -     real
both   other real
none   -     -
EOF

# A package that wears the author's version resource has a stub identity of
# its own; the release is found by its code identity.
"$work/zip/bin/package-builder" build --setup32 "$work/setup.txt" --no-program-check \
  --version-info ProductName=Example -o "$work/branded.exe" >/dev/null 2>&1
"$work/zip/bin/package-builder" inspect "$work/branded.exe" >"$work/inspect" 2>/dev/null
check "a branded package: another identity" "$(grep -c "^  Identity *$identity$" "$work/inspect")" 0
check "and the release, by its code identity" "$(grep '^  Release ' "$work/inspect")" \
  "  Release            $version (its code identity; the icon or version is another)"
checks_done
