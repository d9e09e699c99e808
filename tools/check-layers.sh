#!/usr/bin/env bash
# Checks every quoted #include of the tree at TOP (default: this checkout) against TOP's
# tools/layers.txt; prints each include that breaks it and fails when there is one.
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/..}" && pwd)
table="$top/tools/layers.txt"

declare -A direct
while IFS=: read -r folder allowed; do
    [[ -z "$folder" || "$folder" == \#* ]] && continue
    direct[$folder]="$allowed"
done <"$table"

# reachable FOLDER: the folders FOLDER may include, following the table through.
reachable() {
    local -A seen=([$1]=1)
    local queue=("$1") folder next
    while ((${#queue[@]})); do
        folder=${queue[0]}
        queue=("${queue[@]:1}")
        for next in ${direct[$folder]:-}; do
            [[ -n "${seen[$next]:-}" ]] && continue
            seen[$next]=1
            queue+=("$next")
        done
    done
    echo "${!seen[@]}"
}

backend_of() {
    local path=$1 part
    IFS=/ read -ra parts <<<"$path"
    for part in "${parts[@]}"; do
        case $part in posix | win32 | gtk) echo "$part" && return ;; esac
    done
}

broken=0
cd "$top"
while IFS= read -r file; do
    folder=${file%%/*}
    [[ -z "${direct[$folder]+x}" ]] && {
        echo "$file: folder $folder/ is not in tools/layers.txt" >&2
        broken=1
        continue
    }
    [[ "${direct[$folder]}" == *'*'* ]] && continue
    allowed=" $(reachable "$folder") "
    file_backend=$(backend_of "${file%/*}")
    while IFS= read -r included; do
        target=${included%%/*}
        [[ "$included" != */* ]] && continue
        if [[ "$allowed" != *" $target "* ]]; then
            echo "$file includes $included: $folder/ may not include $target/" >&2
            broken=1
        fi
        included_backend=$(backend_of "${included%/*}")
        if [[ -n "$included_backend" && "$included_backend" != "$file_backend" ]]; then
            echo "$file includes $included: only $included_backend/ code may include a $included_backend/ header" >&2
            broken=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . \( -path './.*' -o -path './build*' \) -prune -o \
    -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' \) -print | sed 's|^\./||' | grep / | sort)

[ $broken -eq 0 ] && echo "layers: every include keeps to tools/layers.txt"
exit $broken
