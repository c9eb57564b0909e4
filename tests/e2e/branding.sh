#!/usr/bin/env bash
# End-to-end, a branded package: built with --icon (an icon of four images,
# bitmaps and a PNG, drawn by make-test-icon) and a version resource, the
# strings from a file or from the command line alike. Under Wine it runs its
# whole road as the unbranded one does, and Windows' own readers
# (GetFileVersionInfoA, VerQueryValueA, ExtractIconExA, PrivateExtractIconsA,
# through resprobe) find the author's version strings and icon, before and
# after signing with osslsigncode. An independent reader agrees: icoutils'
# wrestool lists the resources and extracts the icon images byte for byte,
# and windres reads them back. inspect shows them with the stub's code
# identity unchanged, and flags a manifest changed by hand.
#   branding.sh BIN-DIR WORK-DIR
. "$(dirname "$0")/lib.sh"
e2e_init "$1" "$2" branding
for tool in osslsigncode openssl wrestool; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done
WINDRES=i686-w64-mingw32-windres
[ "$E2E_TIER" = twin ] && WINDRES=x86_64-w64-mingw32-windres  # the twin is a PE32+ image
command -v "$WINDRES" >/dev/null || skip "$WINDRES is not installed (scripts/setup.sh installs it)"
MAKE_ICON=$WORK/../tests/make-test-icon
RESPROBE=$TOOLS/resprobe.exe
[ -x "$MAKE_ICON" ] || skip "make-test-icon is not built ($MAKE_ICON)"
[ -f "$RESPROBE" ] || skip "resprobe.exe is not built ($RESPROBE); MinGW missing?"
use_prefix 64

# branding_case NAME: a case without a loader run of its own.
branding_case() {
  echo "case $1"
  CASE_FAILED=1
}

# resprobe FILE: what Windows reads of FILE's version resource and icons.
resprobe() {
  timeout "$RUN_TIMEOUT" wine "$RESPROBE" "$1" CompanyName FileDescription FileVersion ProductName ProductVersion \
    LegalCopyright OriginalFilename </dev/null 2>>"$LOGS/resprobe.err" | tr -d '\r'
}

branding_case build
icon=$PACKAGES/Example.ico
"$MAKE_ICON" "$icon" 16 32 48:bmp8 256
check "make-test-icon draws the icon" "$?" 0
printf '%s\n' '# the strings of the version resource' 'CompanyName=Example Ltd' 'FileDescription=Example Setup' \
  'FileVersion=1.2.3' 'ProductName=Example Product' 'ProductVersion=1.2' 'LegalCopyright=© 2024 Example Ltd' \
  'OriginalFilename=ExampleSetup.exe' >"$PACKAGES/version.txt"
branded=$PACKAGES/branded.exe
make_package "$branded" --setup32 "$PROBE32" --setup64 "$PROBE64" --icon "$icon" \
  --version-info-file "$PACKAGES/version.txt" || e2e_finish
make_package "$PACKAGES/flags.exe" --setup32 "$PROBE32" --setup64 "$PROBE64" --icon "$icon" \
  --version-info 'CompanyName=Example Ltd' --version-info 'FileDescription=Example Setup' \
  --version-info FileVersion=1.2.3 --version-info 'ProductName=Example Product' --version-info ProductVersion=1.2 \
  --version-info 'LegalCopyright=© 2024 Example Ltd' --version-info OriginalFilename=ExampleSetup.exe
check_that "the strings from the command line give the same package" cmp -s "$branded" "$PACKAGES/flags.exe"
make_package "$PACKAGES/plain.exe" --setup32 "$PROBE32" --setup64 "$PROBE64" || e2e_finish

check_inspected "$branded" "the branded package"
check "inspect shows the author's icon" "$(grep '^  Icon ' "$LOGS/inspect-branded.txt")" \
  "  Icon               group 1, language 0409: 16x16 BMP 32-bit, 32x32 BMP 32-bit, 48x48 BMP 8-bit, 256x256 PNG 32-bit"
check "inspect shows the author's version" "$(sed -n '/^  Version /,/^  Manifest /p' "$LOGS/inspect-branded.txt")" \
  "  Version            file 1.2.3.0, product 1.2.0.0, language 0409, code page 1200
    CompanyName      Example Ltd
    FileDescription  Example Setup
    FileVersion      1.2.3
    ProductName      Example Product
    ProductVersion   1.2
    LegalCopyright   © 2024 Example Ltd
    OriginalFilename ExampleSetup.exe
  Manifest           the stub's own: asInvoker, uiAccess false, dpiAware true, supportedOS Vista, 7, 8, 8.1, 10"
check "the resources and the manifest pass" "$(grep -E ' (resources|manifest):' "$LOGS/inspect-branded.txt")" \
  "  ok    resources: icon group 1 (4 images), version 1.2.3.0, manifest
  ok    manifest: the stub's own"
"$BUILDER" inspect "$LOADER" >"$LOGS/inspect-stub.txt" 2>&1
identity() { sed -n "s/^  $1 *//p" "$2"; }
check "the stub's code identity is kept" "$(identity 'Code identity' "$LOGS/inspect-branded.txt")" \
  "$(identity 'Code identity' "$LOGS/inspect-stub.txt")"
check_that "while the whole image's identity is the package's own" \
  test "$(identity Identity "$LOGS/inspect-branded.txt")" != "$(identity Identity "$LOGS/inspect-stub.txt")"

branding_case "wrestool and windres"
wrestool -l "$branded" >"$LOGS/wrestool.txt" 2>&1
check "wrestool lists four icons, the group, the version and the manifest" \
  "$(sed -E 's/ \[.*//' "$LOGS/wrestool.txt")" \
  "--type=3 --name=1 --language=1033
--type=3 --name=2 --language=1033
--type=3 --name=3 --language=1033
--type=3 --name=4 --language=1033
--type=14 --name=1 --language=1033
--type=16 --name=1 --language=1033
--type=24 --name=1 --language=1033"
u32() { od -An -tu4 -j "$1" -N4 --endian=little "$icon" | tr -d ' '; }
for n in 1 2 3 4; do
  size=$(u32 $((6 + 16 * (n - 1) + 8))) offset=$(u32 $((6 + 16 * (n - 1) + 12)))
  wrestool -x --raw --type=3 --name=$n -o "$PACKAGES/image$n.bin" "$branded" 2>>"$LOGS/wrestool.txt"
  check_that "wrestool extracts image $n byte for byte ($size bytes)" \
    cmp -s "$PACKAGES/image$n.bin" <(tail -c +$((offset + 1)) "$icon" | head -c "$size")
done
# wrestool writes the group as an .ico and pads it with zeros.
wrestool -x --type=14 --name=1 -o "$PACKAGES/extracted.ico" "$branded" 2>>"$LOGS/wrestool.txt"
check_that "wrestool rebuilds the author's .ico from the group" \
  cmp -s "$icon" <(head -c "$(stat -c %s "$icon")" "$PACKAGES/extracted.ico")
"$WINDRES" -i "$branded" -O rc -o "$PACKAGES/branded.rc" >"$LOGS/windres.txt" 2>&1
check "windres reads the resources back" "$?" 0
check "windres: four icons, the group and the manifest" \
  "$(grep -cE '^[0-9]+ (3|14|24) /\* RT_(ICON|GROUP_ICON|MANIFEST) \*/' "$PACKAGES/branded.rc")" 6
check "windres: the version" "$(sed -n '/VERSIONINFO/,/^END/p' "$PACKAGES/branded.rc" | grep -E 'VERSION |VALUE' | sed 's/^ *//')" \
  'FILEVERSION 1, 2, 3, 0
PRODUCTVERSION 1, 2, 0, 0
VALUE "CompanyName", "Example Ltd"
VALUE "FileDescription", "Example Setup"
VALUE "FileVersion", "1.2.3"
VALUE "ProductName", "Example Product"
VALUE "ProductVersion", "1.2"
VALUE "LegalCopyright", L"\251 2024 Example Ltd"
VALUE "OriginalFilename", "ExampleSetup.exe"
VALUE "Translation", 0x409, 1200'

# What Windows reads: the author's strings (© is 0xA9 in code page 1252),
# one icon group, and for each size asked for the author's image of that
# size (each has a middle pixel of its own colour; the PNG is the 256).
expected_branded='fileVersion=1.2.3.0
productVersion=1.2.0.0
translation=040904b0
string.CompanyName=Example Ltd
string.FileDescription=Example Setup
string.FileVersion=1.2.3
string.ProductName=Example Product
string.ProductVersion=1.2
string.LegalCopyright=\xA9 2024 Example Ltd
string.OriginalFilename=ExampleSetup.exe
iconGroups=1
largeIcon=32x32 middle=f0f0e0
smallIcon=16x16 middle=2050c0
icon48=48x48 middle=303030
icon256=256x256 middle=e06010'

set_release_id 2009
# road NAME PACKAGE: the whole road of PACKAGE, then resprobe on it.
road() {
  new_case "$1" ExampleSetup.exe "$2"
  run_loader ' /S alpha'
  check_ran_cleanly
  check "it starts the build for the loader's $LOADER_WINDOWS-bit Windows" "$(probe_slot)" "$LOADER_WINDOWS"
  check "with the loader's path and arguments" "$(probe cmdline)" \
    "\"$(probe self)\" \"$LOADER_WIN\" /S alpha"
  resprobe "$LOADER_WIN" >"$LOGS/$1.resprobe.txt"
}
road unbranded "$PACKAGES/plain.exe"
check "Windows reads no version and the loader's own icon in the unbranded package" \
  "$(cat "$LOGS/unbranded.resprobe.txt")" 'versionSize=0
iconGroups=1
largeIcon=32x32 middle=ffff00
smallIcon=16x16 middle=ffff00
icon48=48x48 middle=ffff00
icon256=256x256 middle=ffff00'
road branded "$branded"
check "Windows reads the author's version and icon" "$(grep -v '^versionSize=' "$LOGS/branded.resprobe.txt")" \
  "$expected_branded"

branding_case "sign"
key=$PACKAGES/key.pem cert=$PACKAGES/cert.pem signed=$PACKAGES/signed.exe
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$key" -out "$cert" -days 2 \
  -subj "/CN=Throw-away test signer" -addext extendedKeyUsage=codeSigning >"$LOGS/openssl.log" 2>&1
osslsigncode sign -certs "$cert" -key "$key" -n "Example Setup" -h sha256 -in "$branded" -out "$signed" \
  >"$LOGS/sign.log" 2>&1
check "osslsigncode signs the branded package" "$?" 0
osslsigncode verify -CAfile "$cert" -in "$signed" >"$LOGS/verify.log" 2>&1
check "and its signature verifies" "$(grep -c '^Signature verification: ok' "$LOGS/verify.log")" 1
check_inspected "$signed" "the signed package"
check "the signed package keeps the stub's code identity" "$(identity 'Code identity' "$LOGS/inspect-signed.txt")" \
  "$(identity 'Code identity' "$LOGS/inspect-stub.txt")"
road signed "$signed"
check "Windows reads the author's version and icon in the signed package" \
  "$(grep -v '^versionSize=' "$LOGS/signed.resprobe.txt")" "$expected_branded"

# A manifest changed by hand, its length kept: the package asks for
# elevation, which inspect flags and the code identity shows.
branding_case "manifest changed by hand"
perl -0777 -pe 's/asInvoker" uiAccess="false"/requireAdministrator"      /' "$branded" >"$PACKAGES/elevated.exe"
check_that "the manifest was changed" test "$(cmp -l "$branded" "$PACKAGES/elevated.exe" | wc -l)" -gt 0
"$BUILDER" inspect "$PACKAGES/elevated.exe" >"$LOGS/inspect-elevated.txt" 2>&1
check "inspect warns" "$(grep ' manifest:' "$LOGS/inspect-elevated.txt")" \
  "  warn  manifest: differs from the stub's own: requestedExecutionLevel requireAdministrator (the stub's: asInvoker); uiAccess none (the stub's: false)"
check "and shows what it asks" "$(grep '^  Manifest ' "$LOGS/inspect-elevated.txt")" \
  "  Manifest           not the stub's own: requireAdministrator, uiAccess none, dpiAware true, supportedOS Vista, 7, 8, 8.1, 10"
check_that "the stub's code identity is lost" test "$(identity 'Code identity' "$LOGS/inspect-elevated.txt")" != \
  "$(identity 'Code identity' "$LOGS/inspect-stub.txt")"
"$BUILDER" inspect --json "$PACKAGES/elevated.exe" >"$LOGS/inspect-elevated.json" 2>&1
check "--json says so too" "$(grep -c '"stubOwn": false' "$LOGS/inspect-elevated.json")/$(grep -A3 '"name": "manifest"' \
  "$LOGS/inspect-elevated.json" | grep -c '"warning": true')" 1/1

e2e_finish
