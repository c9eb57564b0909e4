#!/usr/bin/env bash
# End-to-end, the Windows zip of a release (make dist) under Wine, unpacked
# as an author unpacks it: package-builder.exe --version names the
# loader.exe beside it and its release; build without --stub takes that
# loader.exe (inspect names the release in the package); the package runs.
# For the 64-bit twin, which stands in where the shipped stub cannot run,
# the package that runs is built the same way without --stub, with the twin
# as the only installed stub, in ..\share\setup-loader\ (where the builder
# looks second).
#   release-zip.sh BIN-DIR WORK-DIR
. "$(dirname "$0")/lib.sh"
e2e_init "$1" "$2" release-zip
version=$("$BUILDER" --version | sed -n '1s/^package-builder //p')
name=setup-loader-$version-windows-x64
zip=$E2E_SCRIPTS/../dist/$name.zip
[ -f "$zip" ] || skip "no $zip (make dist; make test runs it)"
command -v unzip >/dev/null || skip "unzip is not installed (scripts/setup.sh)"
use_prefix 64

rel=$C_DRIVE/e2e/release
rel_win='C:\e2e\release'
rm -rf "$rel"
mkdir -p "$rel/in" "$rel/out"
unzip -q "$zip" -d "$rel"
cp "$REAL_PROBE32" "$rel/in/setup32.exe"
cp "$REAL_PROBE64" "$rel/in/setup64.exe"
builder="$rel/$name/package-builder.exe"

builder_case() {
  echo "case $1"
  CASE_FAILED=1
}

builder_case "the zip as unpacked"
win_console "$builder" --version
check "--version exits 0" "$WIN_RC" 0
check "--version: the version, the loader.exe beside it and its release" "$(cat "$LOGS/win.out")" \
  "package-builder $version"$'\n'"Default stub: $rel_win\\$name\\loader.exe"$'\n'"  $(bash "$E2E_SCRIPTS/stub-identity.sh" "$BIN_DIR/loader.exe"), the loader.exe of release $version"
win_console "$builder" build --setup32 "$rel_win\\in\\setup32.exe" --setup64 "$rel_win\\in\\setup64.exe" \
  -o "$rel_win\\out\\Example.exe"
check "build without --stub exits 0" "$WIN_RC" 0
check "nothing on stderr" "$(cat "$LOGS/win.err")" ""
"$BUILDER" inspect "$rel/out/Example.exe" >"$LOGS/inspect.txt" 2>&1
check "the package passes inspect" "$?" 0
check "on the release's loader.exe" "$(grep '^  Release ' "$LOGS/inspect.txt")" "  Release            $version"
package=$rel/out/Example.exe

if [ "$E2E_TIER" = twin ]; then
  builder_case "the twin installed in ..\\share\\setup-loader"
  rm "$rel/$name/loader.exe"
  mkdir -p "$rel/share/setup-loader"
  cp "$LOADER" "$rel/share/setup-loader/loader.exe"
  cp "$PROBE32" "$rel/in/slot32.exe"
  cp "$PROBE64" "$rel/in/slot64.exe"
  win_console "$builder" --version
  check "--version names it" "$(sed -n 2p "$LOGS/win.out")" "Default stub: $rel_win\\share\\setup-loader\\loader.exe"
  win_console "$builder" build --no-program-check --setup32 "$rel_win\\in\\slot32.exe" \
    --setup64 "$rel_win\\in\\slot64.exe" -o "$rel_win\\out\\Twin.exe"
  check "build without --stub exits 0" "$WIN_RC" 0
  package=$rel/out/Twin.exe
fi

new_case run setup.exe "$package"
run_loader ' /S'
check_ran_cleanly
check "the build for the loader's $LOADER_WINDOWS-bit Windows runs" "$(probe_slot)" "$LOADER_WINDOWS"

e2e_finish
