#!/usr/bin/env bash
# Arrows point down only: every #include "folder/..." of the program's sources names its own
# folder or a folder on a lower line of the layer list in docs/architecture.md (between the
# <!-- layers --> marks; folders on one line do not include each other). A source folder the
# list does not name is an error too. Usage: check_includes.sh SOURCE_DIR
set -euo pipefail

root=${1:?usage: check_includes.sh SOURCE_DIR}
page=$root/docs/architecture.md

declare -A rank=()
line=0
in_list=0
while IFS= read -r text; do
  case $text in
    '<!-- layers -->') in_list=1; continue ;;
    '<!-- /layers -->') in_list=0; continue ;;
  esac
  [ $in_list -eq 1 ] || continue
  text=${text%%#*}  # a remark after '#'
  [ -n "${text// /}" ] || continue
  line=$((line + 1))
  for folder in $text; do
    rank[${folder%/}]=$line
  done
done < "$page"
if [ ${#rank[@]} -eq 0 ]; then
  echo "no layer list between <!-- layers --> and <!-- /layers --> in $page" >&2
  exit 1
fi

# The declared folder a path lies in: the longest declared prefix of its folder.
folder_of() {
  local dir=$1
  while [ -n "$dir" ] && [ "$dir" != . ]; do
    if [ -n "${rank[$dir]+x}" ]; then
      echo "$dir"
      return
    fi
    dir=$(dirname "$dir")
  done
}

faults=0
checked=0
cd "$root"
while IFS= read -r file; do
  from=$(folder_of "$(dirname "$file")")
  if [ -z "$from" ]; then
    echo "$file: its folder is not in the layer list of docs/architecture.md"
    faults=$((faults + 1))
    continue
  fi
  while IFS= read -r included; do
    case $included in */*) ;; *) continue ;; esac  # beside the file itself
    to=$(folder_of "$(dirname "$included")")
    checked=$((checked + 1))
    if [ -z "$to" ]; then
      echo "$file: includes $included, from a folder the layer list does not name"
      faults=$((faults + 1))
    elif [ "$to" != "$from" ] && [ "${rank[$to]}" -le "${rank[$from]}" ]; then
      echo "$file: includes $included: $to/ is not below $from/"
      faults=$((faults + 1))
    fi
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/p' "$file")
done < <(find . \( -path ./tests -o -path './build*' -o -path ./.git -o -name node_modules \) -prune -o \
              -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)

if [ $checked -eq 0 ]; then
  echo "no includes found under $root" >&2
  exit 1
fi
echo "$checked includes checked against ${#rank[@]} folders, $faults out of order"
[ $faults -eq 0 ]
