#!/usr/bin/env bash
# Gives apt the source packages of the Debian archive it already installs
# from: each of its entries of Debian's packages again as a deb-src entry,
# in a file of its own, then apt's lists updated. Run as root, once; after it
# anyone can fetch with apt-get source. Where apt already has Debian's
# sources, it changes nothing.
set -euo pipefail
added=/etc/apt/sources.list.d/dmpack-debian-sources
origins=$(apt-get indextargets --format '$(ORIGIN)|$(SOURCESENTRY)|$(TARGET_OF)')
if grep -q '^Debian|.*|deb-src$' <<<"$origins" && [ ! -e "$added.sources" ] && [ ! -e "$added.list" ]; then
    exit 0
fi

# Each entry as apt names it: FILE:N, the Nth paragraph of a deb822 file, or
# the Nth line of a one-line list.
stanzas=""
lines=""
while IFS= read -r entry; do
    file=${entry%:*}
    index=${entry##*:}
    case $file in
    *.sources)
        stanzas+=$(awk -v RS= -v wanted="$index" 'NR == wanted' "$file" |
            awk '/^#/ { next } /^Types:/ { print "Types: deb-src"; next } /^Architectures:/ { next } { print }')$'\n\n'
        ;;
    *)
        lines+=$(sed -n "${index}{s/^[[:space:]]*deb[[:space:]]/deb-src /; s/arch=[^][:space:]]*//; s/\[[[:space:]]*\]//; p}" "$file")$'\n'
        ;;
    esac
done < <(sed -n 's/^Debian|\(.*\)|deb$/\1/p' <<<"$origins" | sort -u)
if [ -z "$stanzas$lines" ]; then
    echo "apt installs nothing from Debian's archive here: no entry to add source packages for" >&2
    exit 1
fi
# The entries as they would be written; where they are so already and apt
# has their lists, there is nothing to update.
written_sources=$(mktemp)
written_list=$(mktemp)
trap 'rm -f "$written_sources" "$written_list"' EXIT
printf '%s' "$stanzas" >"$written_sources"
printf '%s' "$lines" >"$written_list"
unchanged() { if [ -s "$1" ]; then cmp -s "$1" "$2"; else [ ! -e "$2" ]; fi; }
if unchanged "$written_sources" "$added.sources" && unchanged "$written_list" "$added.list" &&
    grep -q '^Debian|.*|deb-src$' <<<"$origins"; then
    exit 0
fi
rm -f "$added.sources" "$added.list"
# Readable by everyone, whose apt-get source reads them.
if [ -s "$written_sources" ]; then install -m 644 "$written_sources" "$added.sources"; fi
if [ -s "$written_list" ]; then install -m 644 "$written_list" "$added.list"; fi
apt-get update
