#!/usr/bin/env bash
# Checks the layering of src/ against the module map in docs/architecture.md:
# every top-level folder of src/ has a row there with its layer, and a file
# includes headers only from its own folder or from folders of lower layers.
# Folders of the same layer do not include each other. Prints each upward
# include and exits 1 when there is one; used by ctest.
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
map="$root/docs/architecture.md"

# Rows of the layer table: | layer | `orb_x` | `src/x` | what it holds |
declare -A layer
while IFS='|' read -r _ rank _ folder _; do
  rank="${rank//[[:space:]]/}"
  folder="$(sed -E 's/.*`src\/([a-z_]+)`.*/\1/' <<<"$folder")"
  [[ "$rank" =~ ^[0-9]+$ && "$folder" =~ ^[a-z_]+$ ]] && layer[$folder]=$rank
done < <(grep -E '^\| *[0-9]+ *\|' "$map")

status=0
for dir in "$root"/src/*/; do
  name="$(basename "$dir")"
  if [[ -z "${layer[$name]:-}" ]]; then
    echo "src/$name: no row in docs/architecture.md's layer table"
    status=1
  fi
done

while IFS=: read -r file line target; do
  from="${file#"$root"/src/}"
  from="${from%%/*}"
  to="${target%%/*}"
  [[ "$from" == "$to" || -z "${layer[$from]:-}" ]] && continue
  if [[ -z "${layer[$to]:-}" ]]; then
    continue  # not a folder of src/ (a system or third-party header)
  fi
  if (( layer[$to] >= layer[$from] )); then
    echo "${file#"$root"/}:$line: src/$from (layer ${layer[$from]}) includes $target (src/$to, layer ${layer[$to]})"
    status=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' "$root/src" \
           --include='*.h' --include='*.cpp' \
         | sed -E 's/^([^:]+):([0-9]+):[^"]*"([^"]+)".*/\1:\2:\3/')

if (( status == 0 )); then
  echo "layering: ${#layer[@]} folders in the layer table, no upward include"
fi
exit $status
