#!/bin/sh
# The .deb's Debian changelog, made from CHANGELOG.md's section for the
# version built: its paragraphs and items, rewrapped for the changelog's
# indents, under the section's date. Fails when CHANGELOG.md has no section
# for VERSION.
#   packaging/debian-changelog.sh VERSION MAINTAINER CHANGELOG.md OUT
set -eu
version=$1 maintainer=$2 source=$3 out=$4
day=$(sed -n "s/^## \[$version\] - \([0-9-]*\)$/\1/p" "$source")
[ -n "$day" ] || { echo "$0: CHANGELOG.md has no section for $version" >&2; exit 1; }
when=$(LC_ALL=C TZ=UTC date -R -d "$day")
exec >"$out.tmp"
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
