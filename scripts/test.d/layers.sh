#!/usr/bin/env bash
# Which folder of the program may include which: every #include "folder/..." (or <folder/...>)
# line of the program's own folders is checked against the allowed directions below, so a
# header pulled in the wrong way fails the test command instead of waiting for a reviewer.
# tests/ and bench/ may include anything; nothing else may include ui/, cli/ or sim/, and
# nothing below the front ends may include words/.
# core/ and catalogue/ are portable: their <...> includes must be the C++ standard library's,
# so an OS header (windows.h, unistd.h, termios.h, sys/..., winsock2.h) fails here too.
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
portable=(core catalogue)
ours=" ${!allowed[*]} "

# The C++20 standard library's headers, the C ones in their <cxxx> form included.
standard=" algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex
    concepts condition_variable coroutine deque exception execution filesystem format
    forward_list fstream functional future initializer_list iomanip ios iosfwd iostream istream
    iterator latch limits list locale map memory memory_resource mutex new numbers numeric
    optional ostream queue random ranges ratio regex scoped_allocator semaphore set
    shared_mutex source_location span sstream stack stdexcept stop_token streambuf string
    string_view syncstream system_error thread tuple type_traits typeindex typeinfo
    unordered_map unordered_set utility valarray variant vector version
    cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg
    cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype "
standard=$(tr -s ' \n' ' ' <<<"$standard")

bad=0
checked=0
for folder in "${!allowed[@]}"; do
    [[ -d $folder ]] || continue
    is_portable=0
    [[ " ${portable[*]} " == *" $folder "* ]] && is_portable=1
    while IFS=: read -r file line text; do
        [[ $text =~ include[[:space:]]*[\<\"]([^\>\"]*) ]] || continue
        header=${BASH_REMATCH[1]}
        target=${header%%/*}
        checked=$((checked + 1))
        if [[ $header == */* && $ours == *" $target "* ]]; then
            if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
                echo "$file:$line: $folder/ may not include $target/ ($text)"
                bad=$((bad + 1))
            fi
        elif ((is_portable)) && [[ $text =~ \< ]] && [[ $standard != *" $header "* ]]; then
            echo "$file:$line: $folder/ is portable: <$header> is not a standard C++ header"
            bad=$((bad + 1))
        elif ((is_portable)) && [[ $text =~ \" && $header != */* && $header != *.inc ]]; then
            # Only the generated catalogue texts come without a folder.
            echo "$file:$line: $folder/ names its headers by their folder (\"$header\")"
            bad=$((bad + 1))
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$folder" \
        --include='*.h' --include='*.cpp' --include='*.c' --include='*.rc')
done
echo "layers: $checked includes checked, $bad in the wrong direction or not portable"
[[ $bad == 0 ]]
