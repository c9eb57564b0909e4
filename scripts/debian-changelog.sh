#!/usr/bin/env bash
# Writes CHANGELOG.md's releases (not [Unreleased]) as a Debian changelog,
# newest first, for the Debian package's /usr/share/doc/setup-loader/
# changelog.gz: each paragraph and list item becomes a "*" entry, the
# "###" groups go, and the release's date is the trailer's.
#
#   scripts/debian-changelog.sh CHANGELOG.md 'NAME <ADDRESS>'
set -euo pipefail
changelog=${1:?usage: debian-changelog.sh CHANGELOG.md MAINTAINER}
maintainer=${2:?usage: debian-changelog.sh CHANGELOG.md MAINTAINER}

release='' date='' open=no
# finish: the trailer of the release being written.
finish() {
  [ -n "$release" ] || return 0
  printf '\n -- %s  %s\n' "$maintainer" "$(LC_ALL=C TZ=UTC date -d "$date" -R)"
  release=''
}
while IFS= read -r line; do
  if [[ $line =~ ^##\ \[([0-9][^]]*)\]\ -\ ([0-9]{4}-[0-9]{2}-[0-9]{2})$ ]]; then
    finish
    [ -z "$date" ] || echo
    release=${BASH_REMATCH[1]} date=${BASH_REMATCH[2]} open=no
    printf 'setup-loader (%s) unstable; urgency=medium\n\n' "$release"
  elif [[ $line =~ ^##\  ]]; then
    finish
  elif [ -z "$release" ] || [[ $line =~ ^### ]] || [ -z "$line" ]; then
    open=no
  elif [[ $line =~ ^-\ (.*)$ ]]; then
    printf '  * %s\n' "${BASH_REMATCH[1]}"
    open=yes
  elif [ "$open" = yes ]; then
    printf '    %s\n' "${line#  }"
  else
    printf '  * %s\n' "$line"
    open=yes
  fi
done <"$changelog"
finish
