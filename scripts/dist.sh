#!/usr/bin/env bash
# make dist: the release files of this tree's builds, written into OUT-DIR:
#
#   setup-loader_VERSION_amd64.deb          package-builder and loader-simulator
#                                           in /usr/bin, loader.exe and the
#                                           setup program's sdk in
#                                           /usr/share/setup-loader, man pages,
#                                           README, changelog, copyright, the
#                                           package format
#   setup-loader-VERSION-windows-x64.zip    package-builder.exe with loader.exe
#                                           beside it, the sdk, and the texts,
#                                           all in CR LF
#   setup-loader-VERSION.tar.gz             git archive of the commit (HEAD)
#   SHA256SUMS                              over the three
#
# VERSION is what the tools print (the project() of CMakeLists.txt). The
# files are reproducible: every time stamp is SOURCE_DATE_EPOCH (by default
# the last commit's time), modes and order are fixed, and the binaries keep
# no path of the clone. The binaries come from the work tree's builds, the
# source archive from the commit: a note says when the two may differ.
#
#   scripts/dist.sh BIN-DIR OUT-DIR
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:?usage: dist.sh BIN-DIR OUT-DIR}" && pwd)
out=${2:?usage: dist.sh BIN-DIR OUT-DIR}
work="$top/build/dist"
say() { printf 'dist: %s\n' "$*"; }
fail() { say "$*" >&2; exit 1; }

for f in package-builder loader-simulator loader.exe package-builder.exe; do
  [ -f "$bin/$f" ] || fail "$bin/$f is missing; make build makes it"
done
for tool in help2man zip dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || fail "$tool is missing; scripts/setup.sh installs it"
done

export LC_ALL=C TZ=UTC
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct)}
umask 022
version=$("$bin/package-builder" --version | sed -n '1s/^package-builder //p')
[ -n "$version" ] || fail "package-builder --version names no version"
# Who answers for the Debian package.
maintainer='Setup loader maintainers <maintainers@setup-loader.invalid>'
date_rfc2822=$(date -d "@$SOURCE_DATE_EPOCH" -R)

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$work" "$out"/setup-loader[_-]* "$out/SHA256SUMS"
mkdir -p "$work"

# The stub must be the release's: the one whose identity release/stubs.txt
# gives for this version (release.cli holds that line to the build).
identity=$(bash "$top/scripts/stub-identity.sh" "$bin/loader.exe")
listed=$(awk -v v="$version" '$1 == v { print $2 }' "$top/release/stubs.txt")
[ "$identity" = "$listed" ] ||
  fail "loader.exe ($identity) is not the stub release/stubs.txt gives for $version (${listed:-none}); update that line"
if [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
  say "note: the work tree has uncommitted changes; the binaries have them, the source archive (of HEAD) has not"
fi

# stamp DIR: every file and folder under DIR gets the release's time stamp.
stamp() { find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }
# crlf FILE: the same text with CR LF line ends, on stdout.
crlf() { sed 's/\r$//; s/$/\r/' "$1"; }

# ---- the Debian package ----
root="$work/deb"
doc="$root/usr/share/doc/setup-loader"
install -d "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/setup-loader/sdk" "$root/usr/share/man/man1" "$doc"
install -m 755 "$bin/package-builder" "$bin/loader-simulator" "$root/usr/bin/"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/bin/"*
install -m 644 "$bin/loader.exe" "$root/usr/share/setup-loader/"
# The setup program's side: two C files to copy into a setup program.
install -m 644 "$top/sdk/setup_package.h" "$top/sdk/setup_package.c" "$root/usr/share/setup-loader/sdk/"
# The man pages are the programs' own --help, laid out by help2man.
man() {  # man PROGRAM SUMMARY
  help2man --no-info --section=1 --version-string="$version" --source="setup-loader $version" \
    --name="$2" "$bin/$1" | gzip -9n >"$root/usr/share/man/man1/$1.1.gz"
}
man package-builder "build and inspect setup packages on the setup loader, loader.exe"
man loader-simulator "run the setup loader on a package in a simulated Windows"
gzip -9n <"$top/README.md" >"$doc/README.md.gz"
gzip -9n <"$top/sdk/README.md" >"$doc/sdk.md.gz"
gzip -9n <"$top/docs/package-format.md" >"$doc/package-format.md.gz"
# A package of its own source keeps its changelog in Debian's format as
# changelog.gz: CHANGELOG.md's releases, converted.
bash "$top/scripts/debian-changelog.sh" "$top/CHANGELOG.md" "$maintainer" | gzip -9n >"$doc/changelog.gz"
install -m 644 "$top/release/copyright" "$doc/copyright"

# Dependencies: the Debian packages that hold the libraries the tools link.
mkdir -p "$work/shlibs/debian"
printf 'Source: setup-loader\n\nPackage: setup-loader\nArchitecture: amd64\n' >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$root/usr/bin/package-builder" "$root/usr/bin/loader-simulator" |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies"
installed_size=$(find "$root/usr" -type f -printf '%s\n' | awk '{ k += int(($1 + 1023) / 1024) } END { print k }')
cat >"$root/DEBIAN/control" <<EOF
Package: setup-loader
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Section: devel
Priority: optional
Description: build Windows setup packages on a small setup loader
 loader.exe is a small 32-bit Windows program, for every Windows from 95 to
 11, to which a setup package is appended: when started, it checks the
 package, picks the 32-bit or 64-bit build of the setup program, decodes it
 to a temporary copy, starts it and deletes the copy afterwards.
 .
 package-builder builds such a package on loader.exe (installed in
 /usr/share/setup-loader) and inspects any package; loader-simulator runs
 the loader's own code on a package against a simulated Windows.
EOF
(cd "$root" && find usr -type f | sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
stamp "$root"
deb="$out/setup-loader_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null

# ---- the Windows zip ----
name="setup-loader-$version-windows-x64"
zipdir="$work/zip/$name"
mkdir -p "$zipdir/sdk" "$zipdir/docs"
install -m 644 "$bin/package-builder.exe" "$bin/loader.exe" "$zipdir/"
crlf "$top/README.md" >"$zipdir/README.txt"
crlf "$top/LICENSE" >"$zipdir/LICENSE.txt"
crlf "$top/release/copyright" >"$zipdir/COPYRIGHT.txt"
crlf "$top/CHANGELOG.md" >"$zipdir/CHANGELOG.txt"
for f in sdk/README.md sdk/setup_package.h sdk/setup_package.c docs/package-format.md; do crlf "$top/$f" >"$zipdir/$f"; done
find "$zipdir" -type f -exec chmod 644 {} +
stamp "$work/zip"
(cd "$work/zip" && find "$name" -type f | sort | zip -q -X -D -9 "$out/$name.zip" -@)

# ---- the source archive ----
git -C "$top" archive --format=tar --prefix="setup-loader-$version/" HEAD | gzip -9n >"$out/setup-loader-$version.tar.gz"

(cd "$out" && sha256sum "setup-loader_${version}_amd64.deb" "$name.zip" "setup-loader-$version.tar.gz" >SHA256SUMS)

say "version $version, time stamps $(date -d "@$SOURCE_DATE_EPOCH" -u '+%Y-%m-%d %H:%M:%S UTC')"
say "loader.exe $(stat -c %s "$bin/loader.exe") bytes, SHA-256 $(sha256sum <"$bin/loader.exe" | cut -d' ' -f1)"
say "  identity $identity"
say "Depends: $depends"
while read -r sum file; do
  say "$(printf '%-45s %9s bytes  %s' "$file" "$(stat -c %s "$out/$file")" "${sum:0:16}")"
done <"$out/SHA256SUMS"
