#!/usr/bin/env bash
# The long options named in three places must be the same:
#   lantern --help            anywhere in its text (every section of it)
#   README.md                 the first column of the table under "## Options"
#   docs/lantern.1            the tags of the entries under ".SH OPTIONS"
# Options are found by their form (--name), so a new option passes once all three name it.
#   options_match.sh LANTERN SOURCE_DIR
set -euo pipefail
lantern=$1
source=$2

options() { grep -o -- '--[a-z][a-z0-9-]*' | sort -u; }

help=$("$lantern" --help </dev/null | options)
# A \| in a cell is a | of the text, not the end of the cell.
readme=$(sed -n '/^## Options$/,/^## /p' "$source/README.md" | grep '^|' | sed 's/\\|/ /g' |
         cut -d'|' -f2 | options)
man=$(sed -n '/^\.SH OPTIONS$/,/^\.SH [^O]/p' "$source/docs/lantern.1" | sed -n '/^\.TP/{n;p}' |
      sed 's/\\-/-/g; s/\\f[BIRP]//g' | options)

failed=0
compare() {
  local name=$1 theirs=$2 missing extra
  missing=$(comm -23 <(echo "$help") <(echo "$theirs") | tr '\n' ' ')
  extra=$(comm -13 <(echo "$help") <(echo "$theirs") | tr '\n' ' ')
  if [ -n "$missing" ]; then
    echo "FAIL: $name lacks what --help names: $missing" >&2
    failed=1
  fi
  if [ -n "$extra" ]; then
    echo "FAIL: $name names what --help does not: $extra" >&2
    failed=1
  fi
}
count=$(wc -l <<<"$help")
[ "$count" -ge 10 ] || { echo "FAIL: --help names only $count options: $help" >&2; exit 1; }
compare "the README's table" "$readme"
compare "the manual page's OPTIONS" "$man"
[ "$failed" -eq 0 ] && echo "the same $count options in --help, README.md and docs/lantern.1: $(echo $help)"
exit $failed
