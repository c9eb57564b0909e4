#!/usr/bin/env bash
# The release files of make dist: each holds what it should and nothing
# else, the loader.exe in each is this build's byte for byte (the stub that
# make reproduce rebuilds), the zip's texts (the sdk's sources too) have CR
# LF line ends, the
# source archive holds the commit's files, SHA256SUMS matches them, and
# lintian finds no error in the Debian package (its warnings, if any, are
# printed).
#   files.sh BIN-DIR DIST-DIR SOURCE-DIR; exit 77 (skipped) without dist.
set -uo pipefail
bin=$1 dist=$2 top=$3
version=$("$bin/package-builder" --version 2>/dev/null | sed -n '1s/^package-builder //p')
deb="setup-loader_${version}_amd64.deb" zip="setup-loader-$version-windows-x64.zip" src="setup-loader-$version.tar.gz"
for f in "$deb" "$zip" "$src" SHA256SUMS; do
  [ -f "$dist/$f" ] || { echo "skipped: no $dist/$f (make dist; make test runs it)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"
lines() { printf '%s\n' "$@"; }

check "SHA256SUMS names the three files" "$(awk '{ print $2 }' "$dist/SHA256SUMS")" "$(lines "$deb" "$zip" "$src")"
check "and their sums" "$(cd "$dist" && sha256sum --quiet -c SHA256SUMS 2>&1)" ""

dpkg-deb -x "$dist/$deb" "$work/deb"
check "the Debian package's files" "$(cd "$work/deb" && find . -type f | sort)" "$(lines \
  ./usr/bin/loader-simulator ./usr/bin/package-builder \
  ./usr/share/doc/setup-loader/README.md.gz ./usr/share/doc/setup-loader/changelog.gz \
  ./usr/share/doc/setup-loader/copyright ./usr/share/doc/setup-loader/package-format.md.gz \
  ./usr/share/doc/setup-loader/sdk.md.gz \
  ./usr/share/man/man1/loader-simulator.1.gz ./usr/share/man/man1/package-builder.1.gz \
  ./usr/share/setup-loader/loader.exe \
  ./usr/share/setup-loader/sdk/setup_package.c ./usr/share/setup-loader/sdk/setup_package.h)"
check "its Depends" "$(dpkg-deb -f "$dist/$deb" Depends | grep -o 'liblzma5\|libstdc++6' | tr '\n' ' ')" "liblzma5 libstdc++6 "

unzip -q "$dist/$zip" -d "$work/zip"
name=setup-loader-$version-windows-x64
check "the zip's files" "$(cd "$work/zip" && find . -type f | sort)" "$(lines \
  "./$name/CHANGELOG.txt" "./$name/COPYRIGHT.txt" "./$name/LICENSE.txt" "./$name/README.txt" \
  "./$name/docs/package-format.md" "./$name/loader.exe" "./$name/package-builder.exe" \
  "./$name/sdk/README.md" "./$name/sdk/setup_package.c" "./$name/sdk/setup_package.h")"
check "package-builder.exe is this build's" "$(cmp "$work/zip/$name/package-builder.exe" "$bin/package-builder.exe" 2>&1)" ""
while read -r text source; do
  check "$text: CR LF line ends, the text of $source" "$(tr -d '\r' <"$work/zip/$name/$text" | cmp - "$top/$source" 2>&1;
    grep -c $'[^\r]$\|^$' "$work/zip/$name/$text")" 0
done <<'EOF'
README.txt README.md
LICENSE.txt LICENSE
COPYRIGHT.txt release/copyright
CHANGELOG.txt CHANGELOG.md
sdk/README.md sdk/README.md
sdk/setup_package.h sdk/setup_package.h
sdk/setup_package.c sdk/setup_package.c
docs/package-format.md docs/package-format.md
EOF

for stub in "$work/deb/usr/share/setup-loader/loader.exe" "$work/zip/$name/loader.exe"; do
  check "${stub#"$work"/}: this build's loader.exe" "$(cmp "$stub" "$bin/loader.exe" 2>&1)" ""
done

check "the source archive: the commit's files (the names that differ)" "$(diff \
  <(tar -tzf "$dist/$src" | grep -v '/$' | sort) \
  <(git -C "$top" -c core.quotePath=false ls-tree -r --name-only HEAD | sed "s|^|setup-loader-$version/|" | sort))" ""

if command -v lintian >/dev/null; then
  lintian --fail-on error --display-info --pedantic "$dist/$deb" 2>&1 | grep -v 'root privileges' >"$work/lintian"
  check "lintian: no error" "${PIPESTATUS[0]}" 0
  [ -s "$work/lintian" ] && { echo "lintian says:"; sed 's/^/      /' "$work/lintian"; }
else
  check "lintian is installed (scripts/setup.sh)" no yes
fi

checks_done
