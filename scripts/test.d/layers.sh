#!/usr/bin/env bash
# Which folder of the program may include which: every #include "folder/..." line of the
# program's own folders is checked against the allowed directions below, so a header
# pulled in the wrong way fails the test command instead of waiting for a reviewer.
# tests/ and bench/ may include anything; nothing else may include ui/, cli/ or sim/, and
# nothing below the front ends may include words/.
set -uo pipefail
cd "$(dirname "$0")/../.."

declare -A allowed=(
    [catalogue]="catalogue"
    [platform]="platform"
    [serial]="serial platform"   # platform's text conversion, for port names and OS errors
    [core]="core catalogue"
    [words]="words core"   # the reasons it puts into words
    [cli]="cli words core serial platform"
    [ui]="ui words core serial platform"
    [sim]="sim catalogue"
)

bad=0
checked=0
for folder in "${!allowed[@]}"; do
    [[ -d $folder ]] || continue
    while IFS=: read -r file line text; do
        target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")
        checked=$((checked + 1))
        if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
            echo "$file:$line: $folder/ may not include $target/ ($text)"
            bad=$((bad + 1))
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$folder" \
        --include='*.h' --include='*.cpp' --include='*.c' --include='*.rc')
done
echo "layers: $checked includes between folders checked, $bad in the wrong direction"
[[ $bad == 0 ]]
