# shellcheck shell=bash
# Sourced by the Wine harness (tests/e2e/lib.sh) and the demo: what they share
# for machines whose kernel runs no 32-bit x86 code, and where the tests keep
# what they make once (tests/release/deb-install.sh too).
#
#   wine64_first DIR        "wine" and "wineboot" start wine64 (shims in DIR,
#                           put first in PATH)
#   machine_cache_dir       where the tests keep what they make once
#   emulated_prefix_dir     where the WOW64 prefix of the emulated tier lives
#   relay_report <TRACE     Wine's relay lines of MessageBoxA and
#                           CreateProcessA as boxreader's report lines

# Debian's wine starts the 32-bit Wine loader, which such a kernel cannot run
# (and which qemu runs slowly); wine64 starts 64-bit programs itself and hands
# 32-bit ones on to the 32-bit loader. False when wine64 is missing.
wine64_first() {
  local wine64=/usr/lib/wine/wine64 shims=$1
  [ -x "$wine64" ] || return 1
  mkdir -p "$shims"
  printf '#!/bin/sh\nexec %s "$@"\n' "$wine64" >"$shims/wine"
  printf '#!/bin/sh\nexec %s wineboot.exe "$@"\n' "$wine64" >"$shims/wineboot"
  chmod +x "$shims/wine" "$shims/wineboot"
  PATH=$shims:$PATH
}

# What the tests make once and keep outside any clone for later runs on the
# machine (the emulated tier's prefix, the release test's minimal Debian):
# E2E_EMULATED_CACHE, else /var/cache/loader-e2e when writable, else
# ~/.cache/loader-e2e. Prints the folder, made.
machine_cache_dir() {
  local cache=${E2E_EMULATED_CACHE:-}
  if [ -z "$cache" ]; then
    if mkdir -p /var/cache/loader-e2e 2>/dev/null && [ -w /var/cache/loader-e2e ]; then
      cache=/var/cache/loader-e2e
    else
      cache=${XDG_CACHE_HOME:-$HOME/.cache}/loader-e2e
    fi
  fi
  mkdir -p "$cache" || { echo "cannot make $cache" >&2; return 1; }
  printf '%s\n' "$cache"
}

# The WOW64 prefix of the emulated tier takes about 7 minutes to make, so it
# is kept in machine_cache_dir. Its name holds the versions of Wine and qemu
# and of the way it is made (WINE_TIERS_PREFIX_FORMAT), so a stale one is
# never reused; other prefixes there are removed.
WINE_TIERS_PREFIX_FORMAT=1
emulated_prefix_dir() {
  local cache key p
  cache=$(machine_cache_dir) || return 1
  key=$(printf 'wine %s qemu %s format %s' \
    "$(dpkg-query -W -f='${Version}' wine64 2>/dev/null || /usr/lib/wine/wine64 --version 2>/dev/null)" \
    "$(dpkg-query -W -f='${Version}' qemu-user-static 2>/dev/null || echo none)" "$WINE_TIERS_PREFIX_FORMAT" |
    md5sum | cut -c1-12)
  for p in "$cache"/wow64-*; do
    [ -e "$p" ] && [ "$p" != "$cache/wow64-$key" ] && rm -rf "$p"
  done
  printf '%s/wow64-%s\n' "$cache" "$key"
}

# Relay writes a string as "text" with \n, \r, \t, \", \\ and \xhh escapes,
# and cuts one of more than about 290 characters ("..." after the quote, so
# such a text no longer matches); boxreader's escapes are \\ and \xHH.
relay_report() {
  perl -ne '
    sub text {
      my ($s) = @_;
      return "<null>" unless defined $s;
      $s =~ s/\\(n|r|t|"|\\|x([0-9a-fA-F]{2}))/
        $1 eq "n" ? "\\x0A" : $1 eq "r" ? "\\x0D" : $1 eq "t" ? "\\x09" : $1 eq "\"" ? "\"" :
        $1 eq "\\" ? "\\\\" : "\\x" . uc($2)/ge;
      return $s;
    }
    my $str = qr/(?:[0-9a-f]+ "((?:[^"\\]|\\.)*)"|0+)/;
    if (/Call user32\.MessageBoxA\(([0-9a-f]+),$str,$str,([0-9a-f]+)\)/) {
      printf "MessageBoxA.owner=0x%s\nMessageBoxA.text=%s\nMessageBoxA.caption=%s\nMessageBoxA.style=0x%s\n",
        uc($1), text($2), text($3), uc($4);
    } elsif (/Call KERNEL32\.CreateProcessA\($str,$str,[0-9a-f]+,[0-9a-f]+,([0-9a-f]+),([0-9a-f]+),([0-9a-f]+),$str,/) {
      printf "CreateProcessA.application=%s\nCreateProcessA.cmdline=%s\nCreateProcessA.inherit=%d\n" .
        "CreateProcessA.flags=0x%s\nCreateProcessA.environment=0x%s\nCreateProcessA.directory=%s\n",
        text($1), text($2), hex($3), uc($4), uc($5), text($6);
    }'
}
