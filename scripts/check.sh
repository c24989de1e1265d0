# The check the test scripts count with (sourced, not run): prints "ok: NAME" or
# "FAILED: NAME" and the first lines of the details, and counts into passed and failed.
# Not for stages of scripts/test.sh, which count themselves.

check() {  # name, condition result (0 = good), details: counts into passed/failed
    if [[ $2 == 0 ]]; then
        echo "ok: $1"
        passed=$((passed + 1))
    else
        echo "FAILED: $1"
        [[ -n ${3:-} ]] && echo "$3" | head -n 20 | sed 's/^/    /'
        failed=$((failed + 1))
    fi
}
