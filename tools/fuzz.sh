#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) and runs each one
# over a copy of its seed corpus, with fuzz/<corpus>.dict as its dictionary
# when there is one.
#   tools/fuzz.sh            short run: 200000 executions per target
#   tools/fuzz.sh 50000000   long run
# Inputs that crash are left in build/fuzz/ as crash-* files, those that take
# over a second as timeout-* files.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-200000}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for seeds in fuzz/corpus/*/; do
    target="$(basename "$seeds")_fuzzer"
    work="build/fuzz/corpus-work/$(basename "$seeds")"
    mkdir -p "$work"
    cp -n "$seeds"* "$work"/ 2>/dev/null || true
    # No input of any target takes a tenth of this: one that does is read in
    # more than linear time (the settings reader's 32 KiB seeds took 1.5 s
    # with a hex list read in quadratic time), and fails the run.
    options=(-runs="$runs" -timeout=1 -print_final_stats=1)
    dictionary="fuzz/$(basename "$seeds").dict"
    # The describer reads relay lists as the report does, with the same tokens.
    if [ "$(basename "$seeds")" = relay_list_describer ]; then
        dictionary="fuzz/relay_report.dict"
    fi
    if [ -f "$dictionary" ]; then
        options+=(-dict="../../$dictionary")
    fi
    echo "== $target: $runs executions"
    (cd build/fuzz && "./fuzz/$target" "${options[@]}" "corpus-work/$(basename "$seeds")" "../../$seeds")
done
