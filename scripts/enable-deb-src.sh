#!/usr/bin/env bash
# Lets `apt-get source` work: adds source entries for the machine's own binary ones, into a file of our own,
# only when apt has no source entries yet. The archives come from the machine's configuration, so no host
# is named here.
set -euo pipefail

own=/etc/apt/sources.list.d/zoppel-deb-src.sources

# Sources indexes are what `apt-get source` needs; any configured deb-src entry yields them.
has_sources() {
    apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources
}
if has_sources; then
    exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

entries=$(
    # deb822 files: each enabled stanza of type deb again, as deb-src.
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && [ "$f" != "$own" ] || continue
        awk 'function flush() {
                 if (stanza != "" && types ~ /(^| )deb( |$)/ && !disabled)
                     printf "%s\n", stanza
                 stanza = ""; types = ""; disabled = 0
             }
             /^[ \t]*#/ { next }
             /^[ \t]*$/ { flush(); next }
             /^Types:/ { types = substr($0, 7); gsub(/^ +| +$/, "", types); $0 = "Types: deb-src" }
             /^Enabled:[ \t]*no/ { disabled = 1 }
             { stanza = stanza $0 "\n" }
             END { flush() }' "$f"
    done
    # One-line files: each "deb" line as a one-line stanza.
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 == "deb" {
                 options = ""; i = 2
                 if ($2 ~ /^\[/) {
                     while ($i !~ /\]$/) { options = options " " $i; i++ }
                     options = options " " $i; i++
                     gsub(/^ *\[ *| *\] *$/, "", options)
                 }
                 uri = $i; suite = $(i + 1); components = ""
                 for (k = i + 2; k <= NF; k++) components = components " " $k
                 printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:%s\n", uri, suite, components
                 n = split(options, o, " ")
                 for (k = 1; k <= n; k++)
                     if (o[k] ~ /^signed-by=/) printf "Signed-By: %s\n", substr(o[k], 11)
                 printf "\n"
             }' "$f"
    done
)
if [ -z "$entries" ]; then
    echo "enable-deb-src: no binary package sources found to derive source entries from" >&2
    exit 1
fi

echo "Adding source entries in $own"
printf '# Made by zoppel scripts/enable-deb-src.sh from the binary entries beside it.\n%s\n' "$entries" |
    $sudo tee "$own" >/dev/null
$sudo apt-get update -qq
has_sources || { echo "enable-deb-src: apt still lists no source indexes" >&2; exit 1; }
