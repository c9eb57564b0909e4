#!/usr/bin/env bash
# The Debian package in a fresh minimal Debian 12: installed with apt-get, its
# tools build a package from the two probe setup programs without --stub
# (they take /usr/share/setup-loader/loader.exe), inspect it and run
# loader-simulator --matrix on it. Its Depends name exactly the Debian
# packages that hold the libraries the tools load there.
#
# The minimal Debian (debootstrap --variant=minbase, a few minutes from
# Debian's mirror) is made once and kept in the machine's test cache
# (machine_cache_dir, beside the emulated tier's Wine prefix); each run
# works on a throw-away overlay of it, in a mount namespace of its own.
# minbase already holds every library the tools need (apt itself needs
# them), so apt-get fetches nothing: the Depends check above is what shows
# that the package declares them.
#   deb-install.sh BIN-DIR DIST-DIR E2E-DIR; exit 77 (skipped) without root
#   (or with a root that cannot become another user), debootstrap, unshare,
#   the package or the probes.
set -uo pipefail
bin=$1 dist=$2 e2e=$3
say() { printf 'deb-install: %s\n' "$*"; }
skip() { say "skipped: $*"; exit 77; }

version=$("$bin/package-builder" --version 2>/dev/null | sed -n '1s/^package-builder //p')
deb="$dist/setup-loader_${version}_amd64.deb"
[ -f "$deb" ] || skip "no $deb (make dist)"
for f in probe32.exe probe64.exe; do [ -f "$e2e/$f" ] || skip "no $e2e/$f (MinGW missing?)"; done
[ "$(id -u)" = 0 ] || skip "a chroot needs root"
# apt-get drops to its sandbox user; the root of a user namespace that maps
# only itself (as in tests/e2e/README.md's private emulation) cannot.
setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null ||
  skip "root here cannot become another user (a user namespace that maps only root?), which apt-get needs"
for tool in debootstrap unshare chroot; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done

if [ "${DEB_INSTALL_INSIDE:-}" != yes ]; then
  # shellcheck source=../../scripts/wine-tiers.sh
  . "$(dirname "$0")/../../scripts/wine-tiers.sh"
  cache=$(machine_cache_dir) || exit 1
  base="$cache/debian12-minbase"
  exec 9>"$base.lock"
  flock 9
  if [ ! -f "$base.ready" ]; then
    say "making a minimal Debian 12 in $base with debootstrap (once, a few minutes)"
    rm -rf "$base"
    debootstrap --variant=minbase bookworm "$base" http://deb.debian.org/debian >"$base.log" 2>&1 ||
      { say "debootstrap failed; its log:"; tail -20 "$base.log"; rm -rf "$base"; exit 1; }
    touch "$base.ready"
  fi
  flock -u 9
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  DEB_INSTALL_INSIDE=yes DEB_INSTALL_BASE=$base DEB_INSTALL_WORK=$work unshare --mount --fork bash "$0" "$@"
  exit $?
fi

# In a mount namespace of our own: the mounts go when it ends.
base=$DEB_INSTALL_BASE work=$DEB_INSTALL_WORK root="$DEB_INSTALL_WORK/root"
mount --make-rprivate /
mkdir -p "$work/upper" "$work/overlay-work" "$root"
if ! mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/overlay-work" "$root" 2>/dev/null; then
  cp -a "$base/." "$root/"
fi
mount -t proc proc "$root/proc"
cp "$deb" "$e2e/probe32.exe" "$e2e/probe64.exe" "$root/tmp/"

# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"
# inside COMMAND...: a shell command line run in the Debian 12 root;
# stdout and stderr to $work/out, exit code in RC.
inside() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive bash -c "$*" >"$work/out" 2>&1
  RC=$?
}

inside apt-get install -y --no-install-recommends "/tmp/$(basename "$deb")"
check "apt-get install of the package" "$RC" 0
[ "$RC" = 0 ] || { cat "$work/out"; exit 1; }
inside package-builder --version
check "package-builder --version names the installed stub of this release" "$(tail -n +2 "$work/out")" \
  "Default stub: /usr/share/setup-loader/loader.exe"$'\n'"  $(bash "$(dirname "$0")/../../scripts/stub-identity.sh" "$bin/loader.exe"), the loader.exe of release $version"
inside package-builder build --setup32 /tmp/probe32.exe --setup64 /tmp/probe64.exe -o /tmp/Example.exe
check "build without --stub" "$RC" 0
inside package-builder inspect /tmp/Example.exe
check "inspect passes it" "$RC" 0
check "inspect names the release of its stub" "$(grep '^  Release ' "$work/out")" "  Release            $version"
inside loader-simulator /tmp/Example.exe --matrix
check "loader-simulator --matrix runs" "$RC" 0
check "and the 64-bit build starts on 64-bit Windows XP" \
  "$(grep -c '^Windows XP x64 .*starts the 64-bit build, direct$' "$work/out")" 1
# The code pages are tables built into the program: none of the system's
# converters (libc6's gconv) is needed, in a minimal Debian either.
inside "loader-simulator /tmp/Example.exe --code-page=932 --admin --loader-path='C:\\dl\\ソフト.exe'"
check "loader-simulator on code page 932" "$(sed -n 's/^Temporary copy: *//p' "$work/out")" \
  'C:\Users\User\AppData\Local\Temp\ソフト.exe'

# Every library the tools load, by the package that holds it, against Depends.
inside 'for lib in $(ldd /usr/bin/package-builder /usr/bin/loader-simulator | sed -n "s/.*=> \(\/[^ ]*\).*/\1/p; s/^\t\(\/[^ ]*\) .*/\1/p" | sort -u); do
          dpkg -S "$lib" 2>/dev/null || dpkg -S "$(readlink -f "$lib")" || echo "no package holds $lib"; done'
needed=$(sed 's/:.*//' "$work/out" | sort -u | tr '\n' ' ')
inside dpkg-query -W -f='\${Depends}' setup-loader
declared=$(tr ',' '\n' <"$work/out" | sed 's/^ *//; s/[ (:].*//' | sort -u | tr '\n' ' ')
check "Depends names the packages of the libraries the tools load" "$declared" "$needed"

checks_done
