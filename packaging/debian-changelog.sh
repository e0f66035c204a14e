#!/bin/sh
# The .deb's Debian changelog, made from CHANGELOG.md's section for the
# version built: its paragraphs and items, rewrapped for the changelog's
# indents, under the section's date. With a REVISION (a site's rebuild,
# VERSION-REVISION) an entry for it comes first, REVISION hours after that
# date, so that every rebuild's entry is later than the one before and two
# builds of one commit say the same. OUT.epoch gets the top entry's time in
# seconds, for SOURCE_DATE_EPOCH. Fails when CHANGELOG.md has no section for
# VERSION.
#   packaging/debian-changelog.sh VERSION MAINTAINER CHANGELOG.md OUT [REVISION]
set -eu
version=$1 maintainer=$2 source=$3 out=$4 revision=${5:-}
day=$(sed -n "s/^## \[$version\] - \([0-9-]*\)$/\1/p" "$source")
[ -n "$day" ] || { echo "$0: CHANGELOG.md has no section for $version" >&2; exit 1; }
epoch=$(TZ=UTC date -d "$day" +%s)
when=$(LC_ALL=C TZ=UTC date -R -d "@$epoch")
exec >"$out.tmp"
if [ -n "$revision" ]; then
  epoch=$((epoch + revision * 3600))
  printf 'asset-collector (%s-%s) stable; urgency=medium\n\n' "$version" "$revision"
  printf '  * A site'"'"'s rebuild of %s (revision %s), with its own build-time\n' "$version" "$revision"
  printf '    settings.\n\n'
  printf ' -- %s  %s\n\n' "$maintainer" "$(LC_ALL=C TZ=UTC date -R -d "@$epoch")"
fi
printf 'asset-collector (%s) stable; urgency=medium\n\n' "$version"
awk -v version="$version" '
  function flush(   n, i, words, line, lead, rest) {
    if (text == "") return
    n = split(text, words, " ")
    line = first
    for (i = 1; i <= n; i++) {
      if (length(line) + length(words[i]) + 1 > 78 && line != first && line != more) {
        print line; line = more
      }
      line = line (line == first || line == more ? "" : " ") words[i]
    }
    print line
    text = ""
  }
  /^## \[/ { flush(); inside = ($0 ~ "^## \\[" version "\\]"); next }
  !inside { next }
  /^### / { flush(); sub(/^### /, ""); print "  * " $0 ":"; heading = 1; next }
  /^- / { flush(); sub(/^- /, ""); text = $0
          first = heading ? "    - " : "  * "; more = heading ? "      " : "    "; next }
  /^$/ { flush(); next }
  { if (text == "") { first = "  * "; more = "    " }
    sub(/^ +/, ""); text = (text == "" ? $0 : text " " $0) }
  END { flush() }
' "$source"
printf '\n -- %s  %s\n' "$maintainer" "$when"
mv "$out.tmp" "$out"
echo "$epoch" >"$out.epoch"
