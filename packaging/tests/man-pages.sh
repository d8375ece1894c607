#!/usr/bin/env bash
# The manual pages that help2man made from the programs' --help and
# --version: each renders without a warning from man (lintian runs the same
# check), has a synopsis naming its program, carries the program's version,
# and keeps the non-ASCII texts (help2man in a non-UTF-8 locale turns each
# byte of a Chinese text into "?").
# Usage: man-pages.sh DIR PROGRAM...   (DIR holds PROGRAM.1.gz; each
# PROGRAM is the path of the built program)
set -euo pipefail
dir=${1:?usage: $0 DIR PROGRAM...}
shift
status=0
fail() { echo "man-pages: $*" >&2; status=1; }

for program in "$@"; do
    name=$(basename "$program")
    page="$dir/$name.1.gz"
    [ -f "$page" ] || { fail "$page is missing"; continue; }
    source=$(zcat "$page")
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) \
        || fail "$name.1: man cannot render it"
    [ -z "$warnings" ] || fail "$name.1: man warns: $warnings"
    grep -qx '\.SH SYNOPSIS' <<<"$source" || fail "$name.1 has no SYNOPSIS (its --help has no \"Usage: $name\" line)"
    grep -qx "\\.B $name" <<<"$source" || fail "$name.1: the synopsis does not name $name"
    version=$("$program" --version)
    grep -q "^\\.TH .* \"$version\"" <<<"$source" || fail "$name.1 is not of \"$version\""
    # Every character of the help outside ASCII reaches the page.
    for text in $(LC_ALL=C.UTF-8 "$program" --help | grep -oP '[^\x00-\x7F]+' | sort -u); do
        if ! grep -qF "$text" <<<"$source"; then
            fail "$name.1 lacks \"$text\" of its --help"
        fi
    done
done
exit $status
